/*
 * Builds a finding's panel and its copy overlay with two free functions, because the base class
 * needs both widgets when it is constructed. The private constructor then finds the inner parts
 * again by type or object name, and the row's height comes from the panel alone.
 */
#include "FeaturesDiff/AIFindingRowView.h"

#include "CoreReviewEngine/ClipboardFormat.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/CommentPresentation.h"
#include "FeaturesDiff/CommentRowChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvex {

namespace {

QWidget* findingContent(const Comment& comment) {
  const CommentSeverityStyle style = commentSeverityStyle(comment.severity);
  auto* panel = new TintedPanel(style.tint.withOpacity(0.08), style.tint);

  auto* badge = new SymbolBadge(style.symbol, style.tint, panel);
  auto* body = new MarkdownText(QString::fromStdString(comment.body), Typography::pointSize13, std::nullopt, panel);
  // Selectable with the mouse, without a text cursor in a row that only shows.
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  auto* caption = new QLabel(findingCaption(comment), panel);
  // The constructor looks the label up by this name; change both together or captionLabel()
  // returns null.
  caption->setObjectName(QStringLiteral("caption"));
  caption->setTextFormat(Qt::PlainText);
  caption->setFont(quorvex::font(Typography::size10()));
  followInk(caption, Palette::standard().textSecondary);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(body);
  column->addWidget(caption);

  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(8);
  // The badge keeps its own width and stays at the top when the body wraps; the column's stretch
  // of 1 gives it the remaining width.
  row->addWidget(badge, 0, Qt::AlignTop);
  row->addLayout(column, 1);
  return panel;
}

QWidget* copyOverlay(const Comment& comment) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(6, 6, 6, 6);
  // The callback holds its own copy of the comment, so it does not depend on the row's member.
  layout->addWidget(new CopyButton(CopyButton::Style::icon(), QStringLiteral("Copy this finding"), [comment] {
    return QString::fromStdString(AIReviewClipboardFormat::commentBlock(comment));
  }));
  return holder;
}

}  // namespace

// The comment is copied, not moved, into the delegated call: the arguments are evaluated in
// unspecified order, and a move could empty it before the two builders read it.
AIFindingRowView::AIFindingRowView(Comment comment, QWidget* parent)
    : AIFindingRowView(comment, findingContent(comment), copyOverlay(comment), parent) {}

AIFindingRowView::AIFindingRowView(Comment comment, QWidget* content, QWidget* overlay, QWidget* parent)
    : HoverRevealOverlay(content, overlay, parent), comment_(std::move(comment)), content_(content) {
  body_ = content->findChild<MarkdownText*>();
  caption_ = content->findChild<QLabel*>(QStringLiteral("caption"));
  copy_ = overlay->findChild<CopyButton*>();
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The body wraps, so a narrower row needs more height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Uses the same formatter as the button's callback; keep the two in step.
QString AIFindingRowView::copiedText() const {
  return QString::fromStdString(AIReviewClipboardFormat::commentBlock(comment_));
}

// The overlay lies over the content and adds no height.
int AIFindingRowView::heightForWidth(int width) const { return content_->heightForWidth(width); }

}  // namespace quorvex
