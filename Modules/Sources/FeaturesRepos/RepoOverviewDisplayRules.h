// The texts of the repository overview page, its commits section and its commit rows, as pure
// functions of the values they show: the based-on text, the uncommitted-changes card, the commit
// count, the empty-list message, and a commit row's body preview, line counts and day and time
// labels.
//
// Day labels go by the calendar days of the given time zone: "Today", "Yesterday", the abbreviated
// weekday of the locale for a date at most 6 whole days old (or in the future), else "dd/MM/yy".
//
//   commitDayLabel(commit.date, now(), QTimeZone::systemTimeZone(), QLocale())   // "Today", "Mon", "05/03/24"
//   uncommittedTitle(status)                                                     // "3 uncommitted changes"
#pragma once

#include "CoreDomain/GitValues.h"
#include "FeaturesRepos/RepoOverviewRules.h"
#include "PlatformFoundation/Time.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {

// MARK: - The page

/// "based on " + the base, when a branch is checked out and the base exists and differs from it.
[[nodiscard]] std::optional<QString> basedOnText(const std::optional<std::string>& currentBranchName,
                                                 const std::optional<std::string>& branchDiffBase);

/// Which working-tree card the page shows.
enum class WorkingTreeCardForm {
  /// The status has not arrived: empty space of the card's height.
  placeholder,
  /// The working tree's diff lists some file.
  changes,
  /// No file changed (whatever the line counts say).
  clean,
};

[[nodiscard]] WorkingTreeCardForm workingTreeCardForm(const std::optional<WorkingTreeStatus>& status);

/// "1 uncommitted change", "3 uncommitted changes": the files the working tree's diff lists.
[[nodiscard]] QString uncommittedTitle(const WorkingTreeStatus& status);
/// "across 3 files", with " · 2 staged" when files are both staged and unstaged.
[[nodiscard]] QString uncommittedSummary(const WorkingTreeStatus& status);

/// "+12" for a count of at least 1; none otherwise.
[[nodiscard]] std::optional<QString> addedLinesLabel(std::int64_t count);
/// The minus sign (U+2212) and the count, for a count of at least 1; none otherwise.
[[nodiscard]] std::optional<QString> removedLinesLabel(std::int64_t count);

// MARK: - The commits section

/// "1 commit", "7 commits", "latest 50 commits" (a full fetch may have been cut); none for 0.
[[nodiscard]] std::optional<QString> commitCountLabel(std::size_t count);

/// "Merged into main." or "No commits.".
[[nodiscard]] QString commitsEmptyMessage(const CommitsEmptyState& state);

/// "Diff feature/login against main."
[[nodiscard]] QString branchDiffTooltip(const std::string& branch, const std::string& base);

/// A folder with the home folder abbreviated to "~" ("~/src/wt").
[[nodiscard]] QString abbreviatedPath(const std::filesystem::path& folder, const QString& home);

// MARK: - Commit rows

/// The message body on one line: trimmed, every run of white space one blank; none when blank.
[[nodiscard]] std::optional<QString> commitBodyPreview(const std::optional<std::string>& body);

/// The day label of a commit dated `date` seen at `now`.
[[nodiscard]] QString commitDayLabel(Timestamp date, Timestamp now, const QTimeZone& zone, const QLocale& locale);
/// "HH:mm" of the date in the zone.
[[nodiscard]] QString commitTimeLabel(Timestamp date, const QTimeZone& zone);

}  // namespace quorvex
