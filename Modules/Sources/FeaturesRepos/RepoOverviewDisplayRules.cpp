/*
 * Turns the overview's values into the texts it shows: change and commit counts, line counts,
 * shortened paths, commit bodies and dates. The functions keep no state and take the home folder,
 * time zone, current time and locale as arguments where they need them, so the same input gives
 * the same text. An empty optional means that there is nothing to show.
 */
#include "FeaturesRepos/RepoOverviewDisplayRules.h"

#include <QDateTime>

namespace quorvex {
namespace {

// Adds an "s" for each number but 1, so 0 gives "0 files"; it suits only words with a regular
// plural.
QString plural(std::int64_t n, const char* singular) {
  QString text = QString::number(n) + QLatin1Char(' ') + QLatin1String(singular);
  if (n != 1) text += QLatin1Char('s');
  return text;
}

QDateTime inZone(Timestamp t, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(t), zone);
}

}  // namespace

std::optional<QString> basedOnText(const std::optional<std::string>& currentBranchName,
                                   const std::optional<std::string>& branchDiffBase) {
  if (!currentBranchName || !branchDiffBase || *currentBranchName == *branchDiffBase) return std::nullopt;
  return QStringLiteral("based on ") + QString::fromStdString(*branchDiffBase);
}

WorkingTreeCardForm workingTreeCardForm(const std::optional<WorkingTreeStatus>& status) {
  if (!status) return WorkingTreeCardForm::placeholder;
  // As the working tree's diff: a file only removed from the index, unchanged on disk, is no change.
  return status->changedFileCount > 0 ? WorkingTreeCardForm::changes : WorkingTreeCardForm::clean;
}

QString uncommittedTitle(const WorkingTreeStatus& status) {
  return plural(status.changedFileCount, "uncommitted change");
}

QString uncommittedSummary(const WorkingTreeStatus& status) {
  QString text = QStringLiteral("across ") + plural(status.changedFileCount, "file");
  // The staged part appears only when both kinds exist. With 3 changed, 1 staged and 2 unstaged
  // the text is "across 3 files · 1 staged"; with nothing unstaged it stops after the files.
  if (status.stagedFileCount >= 1 && status.unstagedFileCount >= 1) {
    text += QStringLiteral(" \u00B7 ") + QString::number(status.stagedFileCount) + QStringLiteral(" staged");
  }
  return text;
}

std::optional<QString> addedLinesLabel(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return QLatin1Char('+') + QString::number(count);
}

std::optional<QString> removedLinesLabel(std::int64_t count) {
  if (count < 1) return std::nullopt;
  // U+2212 is the minus sign, not the ASCII hyphen.
  return QChar(0x2212) + QString::number(count);
}

std::optional<QString> commitCountLabel(std::size_t count) {
  if (count == 0) return std::nullopt;
  QString text = plural(static_cast<std::int64_t>(count), "commit");
  // 50 equals RepoOverviewController::commitLimit, the most a read returns, so the two have to
  // change together.
  if (count == 50) text.prepend(QStringLiteral("latest "));
  return text;
}

QString commitsEmptyMessage(const CommitsEmptyState& state) {
  switch (state.kind) {
    case CommitsEmptyState::Case::mergedIntoBase:
      return QStringLiteral("Merged into ") + QString::fromStdString(state.baseBranch) + QLatin1Char('.');
    case CommitsEmptyState::Case::none:
    case CommitsEmptyState::Case::noCommits:
      return QStringLiteral("No commits.");
  }
  return QStringLiteral("No commits.");
}

QString branchDiffTooltip(const std::string& branch, const std::string& base) {
  return QStringLiteral("Diff ") + QString::fromStdString(branch) + QStringLiteral(" against ") +
         QString::fromStdString(base) + QLatin1Char('.');
}

QString abbreviatedPath(const std::filesystem::path& folder, const QString& home) {
  QString path = QString::fromStdString(folder.string());
  if (home.isEmpty() || home == QStringLiteral("/")) return path;
  // Drops a trailing slash so that the comparisons work for both spellings. With home "/home/me/",
  // "/home/me/src" becomes "~/src", while "/home/me2" stays whole because the prefix must be
  // followed by a slash.
  QString prefix = home.endsWith(QLatin1Char('/')) ? home.chopped(1) : home;
  if (path == prefix) return QStringLiteral("~");
  if (path.startsWith(prefix + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(prefix.size());
  return path;
}

std::optional<QString> commitBodyPreview(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  // simplified() trims the ends and turns each run of whitespace, line breaks included, into one
  // space, so a body of blanks alone ends up empty.
  QString preview = QString::fromStdString(*body).simplified();
  if (preview.isEmpty()) return std::nullopt;
  return preview;
}

QString commitDayLabel(Timestamp date, Timestamp now, const QTimeZone& zone, const QLocale& locale) {
  const QDateTime then = inZone(date, zone);
  const QDateTime present = inZone(now, zone);
  // Counts midnights in the given zone, not hours: a commit at 23:50 seen at 00:10 is "Yesterday".
  const qint64 calendarDays = then.date().daysTo(present.date());
  if (calendarDays == 0) return QStringLiteral("Today");
  if (calendarDays == 1) return QStringLiteral("Yesterday");
  // Whole days elapsed, as a calendar counts them: a day is only complete once its time of day has
  // come round again, so the count goes toward zero when the clock has not got that far.
  qint64 days = calendarDays;
  // A commit from Monday 18:00 seen the next Monday at 09:00 is 7 calendar days old, but its
  // seventh day ends at 18:00, so days becomes 6 and the weekday is shown; from 18:00 on it is the
  // date.
  if (days > 0 && then.addDays(days) > present) --days;
  // The mirror case for a commit dated in the future: tomorrow 08:00 seen today at 10:00 goes from
  // -1 to 0.
  if (days < 0 && then.addDays(days) < present) ++days;
  if (days > 6) return locale.toString(then, QStringLiteral("dd/MM/yy"));
  return locale.toString(then, QStringLiteral("ddd"));
}

QString commitTimeLabel(Timestamp date, const QTimeZone& zone) {
  return inZone(date, zone).toString(QStringLiteral("HH:mm"));
}

}  // namespace quorvex
