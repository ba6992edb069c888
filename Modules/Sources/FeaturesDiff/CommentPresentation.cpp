/*
 * Turns comment types, severities and line numbers into the labels, symbols, colours and captions
 * of comment rows. The words come from the JSON name tables, so the interface shows the same names
 * as the stored data; the functions keep no state.
 */
#include "FeaturesDiff/CommentPresentation.h"

#include <cstddef>

namespace quorvex {

namespace {

// Teal is not among the shared named colours: the platform's pair, as the others are.
constexpr DynamicColor kSystemTeal = DynamicColor::dynamic(0x30B0C7, 0x40C8E0);

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

}  // namespace

QString userCommentTypeRawValue(UserCommentType type) {
  // The enum's value is the index, so the table must list the names in the enum's order; at()
  // throws for a value past its end.
  return QString::fromLatin1(JsonEnumNames<UserCommentType>::names.at(static_cast<std::size_t>(type)));
}

UserCommentTypeStyle userCommentTypeStyle(UserCommentType type) {
  const SystemColors& colors = SystemColors::standard();
  QString raw = userCommentTypeRawValue(type);
  // Only the first letter changes: "nit" becomes "Nit".
  QString label = raw.left(1).toUpper() + raw.mid(1);
  switch (type) {
    case UserCommentType::note:
      return {label, "note.text", colors.gray};
    case UserCommentType::suggestion:
      return {label, "lightbulb", colors.indigo};
    case UserCommentType::issue:
      return {label, "exclamationmark.octagon", colors.red};
    case UserCommentType::nit:
      return {label, "scissors", colors.orange};
    case UserCommentType::explain:
      return {label, "questionmark.circle", kSystemTeal};
  }
  // Catches a value without a case of its own, which then looks like a note.
  return {label, "note.text", colors.gray};
}

QString commentSeverityRawValue(CommentSeverity severity) {
  return QString::fromLatin1(JsonEnumNames<CommentSeverity>::names.at(static_cast<std::size_t>(severity)));
}

CommentSeverityStyle commentSeverityStyle(CommentSeverity severity) {
  const SystemColors& colors = SystemColors::standard();
  switch (severity) {
    case CommentSeverity::info:
      return {"info", colors.blue};
    case CommentSeverity::suggestion:
      return {"lightbulb", colors.indigo};
    case CommentSeverity::warning:
      return {"exclamationmark.triangle", colors.orange};
    case CommentSeverity::error:
      return {"xmark.octagon", colors.red};
  }
  // A value outside the enum is shown as info; no name table is read here, so nothing throws.
  return {"info", colors.blue};
}

QString lineRangeLabel(std::int64_t line, std::optional<std::int64_t> lineEnd, const QString& plural,
                       const QString& singular) {
  if (!lineEnd || *lineEnd == line) return singular + QString::number(line);
  return plural + QString::number(line) + QChar(0x2013) + QString::number(*lineEnd);
}

QString userCommentCaption(const UserComment& comment) {
  const bool old = comment.side == DiffSide::old;
  return lineRangeLabel(comment.line, comment.lineEnd, old ? QStringLiteral("removed lines ") : QStringLiteral("lines "),
                        old ? QStringLiteral("removed line ") : QStringLiteral("line ")) +
         kMiddleDot + userCommentTypeRawValue(comment.type);
}

QString userCommentEditCaption(const UserComment& comment) {
  return lineRangeLabel(comment.line, comment.lineEnd, QStringLiteral("Lines "), QStringLiteral("Line "));
}

// Uses the start line only and the raw severity name, in lower case if the table has it so.
QString findingCaption(const Comment& comment) {
  return QStringLiteral("line ") + QString::number(comment.line) + kMiddleDot +
         commentSeverityRawValue(comment.severity);
}

}  // namespace quorvex
