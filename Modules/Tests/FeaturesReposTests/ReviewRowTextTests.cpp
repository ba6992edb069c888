/*
 * Checks the strings and numbers an inline review row is drawn from: shortened refs, title and
 * subtitle, relative time, status tooltip and pulse. Most checks are tables: a case struct holds
 * inputs and the exact expected text, a TEST_P body reads it through GetParam, and the label
 * becomes the test's name. The review() helper builds the reviews, and tests then overwrite the
 * fields they care about. The current time is passed in as a fixed value, so no result depends on
 * the clock. The tooltip test also puts the review through a real InlineReviewRow, both at
 * construction and after an update.
 */
#include "FeaturesRepos/ReviewRowText.h"

#include "FeaturesRepos/InlineReviewRow.h"

#include "LibraryFixture.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace review_row_text_tests {

using testing::at;
using namespace std::chrono_literals;

// Forty hex digits, the length of a full SHA-1 commit id; its first eight, 01234567, are what the
// shortened form keeps.
const std::string sha40 = "0123456789abcdef0123456789abcdef01234567";

// The label ends up in the test's name, so it must be unique in its suite and hold nothing but
// letters, digits and underscores.
struct ShortRefCase {
  const char* label;
  std::string ref;
  std::string expected;
};

class ShortRef : public ::testing::TestWithParam<ShortRefCase> {};

// The rule under test: a ref made up of more than eight hex digits is cut to eight, and a trailing
// ^ is set aside and put back after the cut. Anything else comes back unchanged.
TEST_P(ShortRef, shortensOnlyLongHexIds) { EXPECT_EQ(shortRef(GetParam().ref), GetParam().expected); }

// Eight is the boundary: abcdef012 has nine digits and loses the last, abcdef01 stays. One
// character that is not hex keeps the whole ref, as the x in deadbeefx does, and so does a hex run
// inside a longer name such as feature/decafbad-work.
INSTANTIATE_TEST_SUITE_P(Cases, ShortRef,
                         ::testing::Values(ShortRefCase{"workingTree", "working tree", "working tree"},
                                           ShortRefCase{"head", "HEAD", "HEAD"},
                                           ShortRefCase{"fullId", sha40, "01234567"},
                                           ShortRefCase{"nineDigits", "abcdef012", "abcdef01"},
                                           ShortRefCase{"eightDigits", "abcdef01", "abcdef01"},
                                           ShortRefCase{"parentOfId", sha40 + "^", "01234567^"},
                                           ShortRefCase{"shortParent", "abcdef01^", "abcdef01^"},
                                           ShortRefCase{"longBranch", "feature/decafbad-work", "feature/decafbad-work"},
                                           ShortRefCase{"hexLookingBranch", "deadbeefx", "deadbeefx"},
                                           ShortRefCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

// A completed review in which just the refs, title and creation time are chosen. The ids are
// random, so no expectation can rest on them, and the failure message has to be set on the result
// by tests that need one.
Review review(std::string base, std::string head, std::optional<std::string> title, Timestamp createdAt) {
  return Review(ReviewID::random(), RepoID::random(), std::move(base), std::move(head), std::nullopt, std::nullopt,
                ReviewStatus::completed, createdAt, std::nullopt, std::move(title), std::nullopt, std::nullopt,
                ReviewMode::sequential);
}

struct LinesCase {
  const char* label;
  std::string base;
  std::string head;
  // No title and a title of nothing but white space lead to the same fallback, the head ref, as
  // untitledWorkingTree and blankTitle show.
  std::optional<std::string> title;
  std::string expectedTitle;
  std::string expectedSubtitle;
};

class InlineReviewLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(InlineReviewLines, nameTheReviewAndItsScope) {
  const LinesCase& c = GetParam();
  const Timestamp now = at(1h);
  // Ten seconds is under the one-minute limit, so the time part of the subtitle reads "just now"
  // in each case and the expected text can be a constant.
  const Review r = review(c.base, c.head, c.title, now - 10s);
  EXPECT_EQ(inlineReviewTitle(r), c.expectedTitle);
  EXPECT_EQ(inlineReviewSubtitle(r, now), c.expectedSubtitle);
}

// A base equal to the head plus ^ means a single commit, so the scope is one short id instead of
// base, arrow and head. Without a title the head becomes the title and the subtitle doesn't repeat
// it: main to working tree gives "working tree" above "main · just now". Titles are trimmed first,
// which turns " Login \n" into "Login" and leaves nothing of " \n ".
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineReviewLines,
    ::testing::Values(
        LinesCase{"untitledCommit", sha40 + "^", sha40, std::nullopt, "01234567", "just now"},
        LinesCase{"untitledShortCommit", "abc1234^", "abc1234", std::nullopt, "abc1234", "just now"},
        LinesCase{"untitledWorkingTree", "main", "working tree", std::nullopt, "working tree", "main \xC2\xB7 just now"},
        LinesCase{"titledWorkingTree", "HEAD", "working tree", "Tidy up", "Tidy up",
                  "HEAD \xE2\x86\x92 working tree \xC2\xB7 just now"},
        LinesCase{"titledBranch", "main", "feature/very-long-branch-name", " Login \n", "Login",
                  "main \xE2\x86\x92 feature/very-long-branch-name \xC2\xB7 just now"},
        LinesCase{"titledCommit", sha40 + "^", sha40, "Fix", "Fix", "01234567 \xC2\xB7 just now"},
        LinesCase{"blankTitle", "main", "feature", " \n ", "feature", "main \xC2\xB7 just now"}),
    [](const auto& info) { return std::string(info.param.label); });

// Reproduction: a title of any length was laid out whole, a mebibyte of it for hundreds of
// milliseconds per measure and per paint of its row.
TEST(InlineReviewLinesOfLongTexts, KeepABoundedPrefixEndingInAnEllipsis) {
  // The UTF-8 bytes of one character, U+2026.
  const std::string ellipsis = "\xE2\x80\xA6";
  const Timestamp now = at(1h);
  const std::string mebibyte(std::size_t{1} << 20, 't');
  // The limit counts the kept text alone; the ellipsis is added after it, so a cut title is one
  // character longer than kMaxRowTextCharacters.
  const std::string kept(kMaxRowTextCharacters, 't');
  EXPECT_EQ(inlineReviewTitle(review("main", "feature", mebibyte, now)), kept + ellipsis);
  // Leading blanks must go before the limit is applied. Cutting first would keep a prefix of pure
  // blanks and lose "Fix" altogether.
  EXPECT_EQ(inlineReviewTitle(review("main", "feature", std::string(1 << 20, ' ') + "Fix", now)), "Fix");
  // Counted in characters, never cutting one: "é" is two bytes.
  std::string accents;
  // A thousand characters in two thousand bytes. The check needs kMaxRowTextCharacters to stay
  // below 1000, or there would be nothing to cut and no ellipsis.
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";
  std::string keptAccents;
  // Twice as many bytes as the limit has characters, so a limit counted in bytes would give a text
  // half as long and fail here.
  for (std::size_t i = 0; i < kMaxRowTextCharacters; ++i) keptAccents += "\xC3\xA9";
  EXPECT_EQ(inlineReviewTitle(review("main", "feature", accents, now)), keptAccents + ellipsis);
  // A text of exactly the limit is kept whole and gets no ellipsis; the cut starts one character
  // later.
  EXPECT_EQ(inlineReviewTitle(review("main", "feature", std::string(kMaxRowTextCharacters, 'a'), now)),
            std::string(kMaxRowTextCharacters, 'a'));
  // The refs of an untitled review and of the scope.
  EXPECT_EQ(inlineReviewTitle(review("main", mebibyte, std::nullopt, now)), kept + ellipsis);
  // The base is cut before the parts are joined. Cutting the finished subtitle instead would drop
  // the arrow, the head and the time behind a long base.
  EXPECT_EQ(inlineReviewSubtitle(review(mebibyte, "feature", "Fix", now - 10s), now),
            kept + ellipsis + " \xE2\x86\x92 feature \xC2\xB7 just now");
}

struct TimeCase {
  const char* label;
  // How far the labelled time lies before now; a negative value puts it in the future.
  std::chrono::seconds before;
  std::string expected;
};

class RelativeTimeLabel : public ::testing::TestWithParam<TimeCase> {};

TEST_P(RelativeTimeLabel, readsAsPastOrFuture) {
  const Timestamp now = at(1h);
  // Subtracting a negative distance moves forward: for -2h the time is now + 2h, which reads "in 2
  // hr.".
  EXPECT_EQ(relativeTimeLabel(now - GetParam().before, now), GetParam().expected);
}

// The step from "just now" to minutes lies between 59 and 60 seconds, and 30 seconds ahead reads
// "just now" as well. Fourteen days is exactly two weeks. Two years are taken as 2 × 366 = 732
// days, enough to be two full years whether or not a leap year falls among them.
INSTANTIATE_TEST_SUITE_P(Cases, RelativeTimeLabel,
                         ::testing::Values(TimeCase{"fiftyNineSeconds", 59s, "just now"},
                                           TimeCase{"sixtySeconds", 60s, "1 min. ago"},
                                           TimeCase{"thirtySecondsAhead", -30s, "just now"},
                                           TimeCase{"twoHoursAhead", -2h, "in 2 hr."},
                                           TimeCase{"oneDay", 24h, "1 day ago"},
                                           TimeCase{"threeDays", 72h, "3 days ago"},
                                           TimeCase{"twoWeeks", std::chrono::seconds(14 * 86400), "2 wk. ago"},
                                           TimeCase{"twoYears", std::chrono::seconds(2 * 366 * 86400), "2 yr. ago"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct StatusTipCase {
  const char* label;
  ReviewStatus status;
  // Left empty where no reason was recorded; a failed review then gets a general sentence instead.
  std::optional<std::string> failure;
  std::string tip;
};

class InlineReviewStatusTip : public testing::WidgetTestWithParam<StatusTipCase> {};

// A review that failed says why, an unreadable answer included; a cancelled one says it was cancelled.
// The row's tooltip shows that text as it is, markup in a provider's message included.
TEST_P(InlineReviewStatusTip, saysWhyAReviewDidNotComplete) {
  const StatusTipCase& c = GetParam();
  // The helper returns a completed review, so status and failure message are overwritten before
  // anything reads them.
  Review r = review("main", "feature", std::nullopt, at(1h));
  r.status = c.status;
  r.failureMessage = c.failure;
  // The text is checked on its own first, then through the row, which tells a wrong sentence from
  // a row that shows it wrongly.
  EXPECT_EQ(inlineReviewStatusTip(r), c.tip);
  InlineReviewRow row(r, false, false, at(2h), nullptr);
  EXPECT_EQ(testing::shownToolTip(row).toStdString(), c.tip);
  // The second row starts out running and without a failure message, a state whose tip is empty.
  // Whatever it shows after setReview must therefore come from the update, not from its
  // constructor.
  Review earlier = r;
  earlier.status = ReviewStatus::running;
  earlier.failureMessage.reset();
  InlineReviewRow updated(earlier, false, false, at(2h), nullptr);
  updated.setReview(r);
  EXPECT_EQ(testing::shownToolTip(updated).toStdString(), c.tip) << "after an update";
}

// A failure message is passed on word for word, tags and ampersand included. Completed and running
// reviews have an empty tip, and a cancelled one gets its own sentence without needing a message.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineReviewStatusTip,
    ::testing::Values(
        StatusTipCase{"completed", ReviewStatus::completed, std::nullopt, ""},
        StatusTipCase{"running", ReviewStatus::running, std::nullopt, ""},
        StatusTipCase{"failedWithItsReason", ReviewStatus::failed,
                      "The answer of Scripted could not be read; the other reviewers\u2019 findings are kept.",
                      "The answer of Scripted could not be read; the other reviewers\u2019 findings are kept."},
        StatusTipCase{"failedWithMarkupInItsReason", ReviewStatus::failed,
                      "The provider answered <h1>Bad Gateway</h1><img src=x> & nothing else.",
                      "The provider answered <h1>Bad Gateway</h1><img src=x> & nothing else."},
        StatusTipCase{"failedWithoutReason", ReviewStatus::failed, std::nullopt, "The review failed before it finished."},
        StatusTipCase{"cancelled", ReviewStatus::cancelled, std::nullopt,
                      "The review was cancelled before it finished."}),
    [](const auto& info) { return std::string(info.param.label); });

// The phase is computed from the time alone, with no stored start, so the same instant gives the
// same scale and opacity. Scale grows from 0.85 to 1.25 while opacity falls from 0.70 to 0.35.
TEST(PulsePhase, isSmallestAndMostOpaqueAtTheStartOfEachPeriod) {
  // The two instants are half a period apart, 0.6 seconds, which makes a period 1.2 seconds;
  // 1200.0 is then exactly 1000 periods and falls on a start.
  const Timestamp start = fromSecondsSinceReferenceDate(1200.0);
  EXPECT_NEAR(pulsePhase(start).scale, 0.85, 1e-9);
  EXPECT_NEAR(pulsePhase(start).opacity, 0.70, 1e-9);
  // 1200.6 has no exact binary form, hence the wider tolerance of 1e-6 below.
  const Timestamp half = fromSecondsSinceReferenceDate(1200.6);
  EXPECT_NEAR(pulsePhase(half).scale, 1.25, 1e-6);
  EXPECT_NEAR(pulsePhase(half).opacity, 0.35, 1e-6);
}

}  // namespace
}  // namespace quorvex
