// The overview's texts: day and time labels of commits across day, week, year and time-zone edges and
// future dates with a fixed clock, body previews, counts and the uncommitted-changes card.

#include "FeaturesRepos/RepoOverviewDisplayRules.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace repo_overview_display_rules_tests {

// The text has no offset, so it is first parsed as the machine's local time. setTimeZone() then
// keeps the clock digits and moves the instant, which makes the result independent of the machine:
// 10:00 on 13 March 2024 in Berlin is 09:00 UTC.
Timestamp at(const char* isoLocal, const QTimeZone& zone) {
  QDateTime t = QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate);
  t.setTimeZone(zone);
  return fromMillisecondsSinceEpoch(t.toMSecsSinceEpoch());
}

// A fixed locale keeps the weekday names the same on each machine. The expected dates are day
// first, as in "06/03/24", although this locale writes the month first, so their order does not
// come from it.
const QLocale& english() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

// `now` and `date` are both clock times in `zone`, without an offset.
struct DayCase {
  const char* name;
  const char* zone;
  const char* now;
  const char* date;
  const char* label;
};

class CommitDayLabel : public ::testing::TestWithParam<DayCase> {};

// Today and Yesterday go by calendar day; after that the number of whole days decides. From 6
// March 10:30 to 13 March 10:00 is just under seven days and gives "Wed", while 10:00 gives the
// date. Days follow the local clock and not blocks of 24 hours: from 25 March to 1 April at noon
// only 6 days and 23 hours pass, as summer time starts in between, yet the label is the date.
// Future days beyond today show a weekday, however far off.
TEST_P(CommitDayLabel, CountsCalendarDaysOfTheZone) {
  const DayCase& c = GetParam();
  const QTimeZone zone(c.zone);
  // An unknown zone name would otherwise show up as a puzzling wrong label.
  ASSERT_TRUE(zone.isValid());
  EXPECT_EQ(commitDayLabel(at(c.date, zone), at(c.now, zone), zone, english()).toStdString(), c.label);
}

// Wednesday 13 March 2024, 10:00 in Berlin.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommitDayLabel,
    ::testing::Values(
        DayCase{"EarlierToday", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-13T00:00:00", "Today"},
        DayCase{"LaterToday", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-13T23:59:00", "Today"},
        DayCase{"YesterdayMorning", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-12T00:01:00", "Yesterday"},
        DayCase{"YesterdayUnderADay", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-12T23:59:00", "Yesterday"},
        DayCase{"DayBeforeYesterdayLaterInTheDay", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-11T12:00:00",
                "Mon"},
        DayCase{"SixWholeDays", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-07T10:00:00", "Thu"},
        DayCase{"AlmostSevenDays", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-06T10:30:00", "Wed"},
        DayCase{"SevenWholeDays", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-06T10:00:00", "06/03/24"},
        DayCase{"LongAgo", "Europe/Berlin", "2024-03-13T10:00:00", "2019-11-05T08:00:00", "05/11/19"},
        DayCase{"TomorrowIsAWeekday", "Europe/Berlin", "2024-03-13T10:00:00", "2024-03-14T09:00:00", "Thu"},
        DayCase{"FarFutureIsAWeekday", "Europe/Berlin", "2024-03-13T10:00:00", "2024-04-30T09:00:00", "Tue"},
        DayCase{"AcrossTheYear", "Europe/Berlin", "2025-01-02T09:00:00", "2024-12-31T22:00:00", "Tue"},
        DayCase{"YesterdayAcrossTheYear", "Europe/Berlin", "2025-01-01T09:00:00", "2024-12-31T22:00:00",
                "Yesterday"},
        DayCase{"OldAcrossTheYear", "Europe/Berlin", "2025-01-02T09:00:00", "2024-12-26T08:00:00", "26/12/24"},
        DayCase{"AcrossSummerTime", "Europe/Berlin", "2024-04-01T12:00:00", "2024-03-25T12:00:00", "25/03/24"},
        DayCase{"AcrossTheWeekend", "America/New_York", "2024-03-18T08:00:00", "2024-03-16T20:00:00", "Sat"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two instants stay the same and only the zone changes. `now` falls on the 13th in both zones,
// so the difference comes from the commit's side alone.
TEST(CommitDayLabel, TheZoneDecidesWhichDayItIs) {
  const QTimeZone utc(QByteArrayLiteral("UTC"));
  const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
  const Timestamp now = at("2024-03-13T10:00:00", utc);
  const Timestamp lateLastNight = at("2024-03-12T23:30:00", utc);  // 00:30 on the 13th in Berlin
  EXPECT_EQ(commitDayLabel(lateLastNight, now, utc, english()), QStringLiteral("Yesterday"));
  EXPECT_EQ(commitDayLabel(lateLastNight, now, berlin, english()), QStringLiteral("Today"));
  EXPECT_EQ(commitTimeLabel(lateLastNight, berlin), QStringLiteral("00:30"));
}

// The hour keeps its leading zero and there is no AM or PM, so the labels are all five characters
// long.
TEST(CommitTimeLabel, IsTwentyFourHoursWithTwoDigits) {
  const QTimeZone zone(QByteArrayLiteral("UTC"));
  EXPECT_EQ(commitTimeLabel(at("2024-03-13T09:05:00", zone), zone), QStringLiteral("09:05"));
  EXPECT_EQ(commitTimeLabel(at("2024-03-13T21:40:00", zone), zone), QStringLiteral("21:40"));
}

// An empty `preview` means that there is nothing to show, which is expected for a missing body and
// for one made only of white space.
struct PreviewCase {
  const char* name;
  std::optional<std::string> body;
  std::optional<QString> preview;
};

class CommitBodyPreview : public ::testing::TestWithParam<PreviewCase> {};

// Each run of white space becomes one blank, and none remains at either end. This includes line
// breaks, tabs and Unicode spaces: the no-break space and em space between "a" and "b" collapse
// together into one.
TEST_P(CommitBodyPreview, IsOneLineOfSingleBlanks) { EXPECT_EQ(commitBodyPreview(GetParam().body), GetParam().preview); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitBodyPreview,
    ::testing::Values(PreviewCase{"NoBody", std::nullopt, std::nullopt},
                      PreviewCase{"BlankLines", "\n\n  \t\n", std::nullopt},
                      PreviewCase{"TwoParagraphs", "First line.\n\n    Second  line\tends.\n",
                                  QStringLiteral("First line. Second line ends.")},
                      PreviewCase{"UnicodeSpaces", "a\u00A0\u2003b\u2028c", QStringLiteral("a b c")}),
    [](const auto& info) { return std::string(info.param.name); });

// 50 is the most commits the controller fetches, so a list of that length may have been cut off
// and says "latest". A list of 49 is complete. Zero gives no label at all.
TEST(CommitCountLabel, SaysLatestOnlyForAFullFetch) {
  EXPECT_EQ(commitCountLabel(0), std::nullopt);
  EXPECT_EQ(commitCountLabel(1), QStringLiteral("1 commit"));
  EXPECT_EQ(commitCountLabel(2), QStringLiteral("2 commits"));
  EXPECT_EQ(commitCountLabel(49), QStringLiteral("49 commits"));
  EXPECT_EQ(commitCountLabel(50), QStringLiteral("latest 50 commits"));
}

TEST(LineCountLabels, ShowNothingForZeroAndAMinusSign) {
  EXPECT_EQ(addedLinesLabel(0), std::nullopt);
  EXPECT_EQ(addedLinesLabel(12), QStringLiteral("+12"));
  EXPECT_EQ(removedLinesLabel(0), std::nullopt);
  // The sign is U+2212, the true minus, and not the ASCII hyphen, which looks much the same in
  // source; hence the code point.
  EXPECT_EQ(removedLinesLabel(12), QString(QChar(0x2212)) + QStringLiteral("12"));
  // Large numbers get no thousands separator.
  EXPECT_EQ(addedLinesLabel(1234567), QStringLiteral("+1234567"));
}

// none() normally goes with a list that has commits; it still yields a usable text, the same as
// noCommits().
TEST(CommitsEmptyMessage, NamesTheBaseOnlyWhenMerged) {
  EXPECT_EQ(commitsEmptyMessage(CommitsEmptyState::mergedIntoBase("main")), QStringLiteral("Merged into main."));
  EXPECT_EQ(commitsEmptyMessage(CommitsEmptyState::noCommits()), QStringLiteral("No commits."));
  EXPECT_EQ(commitsEmptyMessage(CommitsEmptyState::none()), QStringLiteral("No commits."));
  EXPECT_EQ(branchDiffTooltip("feature/login", "main"), QStringLiteral("Diff feature/login against main."));
}

// Null pointers stand for absent values: no current branch when HEAD is detached, no base, or no
// text expected.
struct BasedOnCase {
  const char* name;
  const char* current;
  const char* base;
  const char* text;
};

class BasedOnText : public ::testing::TestWithParam<BasedOnCase> {};

// A text appears only if both names are known and differ. On main with base main there is nothing
// to tell, and without a current branch there is nothing to compare.
TEST_P(BasedOnText, NamesADifferentBase) {
  // Null has to be turned into an empty optional here, because building a std::string from a null
  // pointer is undefined.
  auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  auto expected = GetParam().text ? std::optional<QString>(QString::fromUtf8(GetParam().text)) : std::nullopt;
  EXPECT_EQ(basedOnText(opt(GetParam().current), opt(GetParam().base)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BasedOnText,
                         ::testing::Values(BasedOnCase{"OnMain", "main", "main", nullptr},
                                           BasedOnCase{"OnFeature", "feature/x", "main", "based on main"},
                                           BasedOnCase{"OnDevelopBase", "topic", "develop", "based on develop"},
                                           BasedOnCase{"NoBase", "topic", nullptr, nullptr},
                                           BasedOnCase{"Detached", nullptr, "main", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// `title` and `summary` are compared only for the `changes` form; the other rows leave them empty.
struct CardCase {
  const char* name;
  std::optional<WorkingTreeStatus> status;
  WorkingTreeCardForm form;
  const char* title;
  const char* summary;
};

class UncommittedCard : public ::testing::TestWithParam<CardCase> {};

// Without the fifth status value the total is staged plus unstaged, so 2 and 1 give "3 uncommitted
// changes". When given, the fifth value is the total itself: 1 staged and 1 unstaged with a total
// of 1 is one file edited again after staging. The staged part is added only when both kinds are
// present. Line counts never decide the form, so 5 added and 5 removed lines without files are
// still clean.
TEST_P(UncommittedCard, CountsFilesNotLines) {
  const CardCase& c = GetParam();
  EXPECT_EQ(workingTreeCardForm(c.status), c.form);
  // The placeholder case has no status, so dereferencing it below would be undefined.
  if (c.form != WorkingTreeCardForm::changes) return;
  EXPECT_EQ(uncommittedTitle(*c.status).toStdString(), c.title);
  EXPECT_EQ(uncommittedSummary(*c.status).toStdString(), c.summary);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UncommittedCard,
    ::testing::Values(
        CardCase{"NotLoaded", std::nullopt, WorkingTreeCardForm::placeholder, "", ""},
        CardCase{"OneStaged", WorkingTreeStatus(1, 0, 0, 0), WorkingTreeCardForm::changes, "1 uncommitted change",
                 "across 1 file"},
        CardCase{"StagedAndUnstaged", WorkingTreeStatus(2, 1, 12, 0), WorkingTreeCardForm::changes,
                 "3 uncommitted changes", "across 3 files \u00B7 2 staged"},
        CardCase{"OnlyStaged", WorkingTreeStatus(3, 0, 1, 1), WorkingTreeCardForm::changes, "3 uncommitted changes",
                 "across 3 files"},
        CardCase{"OnlyUnstaged", WorkingTreeStatus(0, 2, 1, 1), WorkingTreeCardForm::changes, "2 uncommitted changes",
                 "across 2 files"},
        // Files as the diff lists them: one staged and edited again once, one removed from the index
        // only (and unchanged on disk) not at all.
        CardCase{"StagedAndEditedAgainCountsOnce", WorkingTreeStatus(1, 1, 2, 0, 1), WorkingTreeCardForm::changes,
                 "1 uncommitted change", "across 1 file \u00B7 1 staged"},
        CardCase{"RemovedFromTheIndexBesideAnEdit", WorkingTreeStatus(1, 2, 1, 1, 1), WorkingTreeCardForm::changes,
                 "1 uncommitted change", "across 1 file \u00B7 1 staged"},
        CardCase{"RemovedFromTheIndexOnly", WorkingTreeStatus(1, 1, 0, 0, 0), WorkingTreeCardForm::clean, "", ""},
        CardCase{"LinesWithoutFiles", WorkingTreeStatus(0, 0, 5, 5), WorkingTreeCardForm::clean, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The home folder must match up to a path separator: "/home/meow" begins with "/home/me" but is
// another folder and stays as it is. The last line passes a home with a trailing slash, and a path
// outside it is returned unchanged.
TEST(AbbreviatedPath, ShortensOnlyTheHomeFolderItself) {
  const QString home = QStringLiteral("/home/me");
  EXPECT_EQ(abbreviatedPath("/home/me/src/wt", home), QStringLiteral("~/src/wt"));
  EXPECT_EQ(abbreviatedPath("/home/me", home), QStringLiteral("~"));
  EXPECT_EQ(abbreviatedPath("/home/meow/wt", home), QStringLiteral("/home/meow/wt"));
  EXPECT_EQ(abbreviatedPath("/srv/wt", QStringLiteral("/home/me/")), QStringLiteral("/srv/wt"));
}

}  // namespace
}  // namespace quorvex
