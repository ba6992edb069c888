// The panel before a run: its pure rules (token counts, scope groups, summary and sample lines) as
// tables, and the panel itself in its fresh, re-run, generating and warning states, with pictures.
#include "FeaturesAIReview/AIReviewEmptyView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "ReviewerSelectionPresentation/ReviewersPanelModel.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex {
namespace empty_view_tests {

using Reason = ReviewScopePreview::OmissionReason;
using Group = AIReviewEmptyView::ScopePreviewGroup;
using testing::saveScreenshots;
using testing::WidgetTest;
using ::testing::Contains;

// No reason means the file is reviewable; a reason means it is omitted. The remaining values are
// the same for all files, since the rules under test depend on path and reason.
ReviewScopePreview::File file(std::string path, std::optional<Reason> reason) {
  return ReviewScopePreview::File(std::move(path), DiffFile::Status::modified, 1, 0, 10, 3, reason);
}

// Rounds down and divides by 1000, not 1024: 1999 gives "1k" and 1048576 gives "1048k". Counts
// below 1000 are written out in full.
TEST(EmptyViewRules, TokensAreShownInWholeThousands) {
  for (const auto& [count, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0"}, {999, "999"}, {1000, "1k"}, {1999, "1k"}, {200000, "200k"}, {1048576, "1048k"}}) {
    EXPECT_EQ(AIReviewEmptyView::formatTokens(count), text) << count;
  }
}

// One list of files with the two results derived from it. `groups` is compared as a whole, so the
// order of the groups and of their sample paths matters too.
struct ScopeCase {
  std::string name;
  std::vector<ReviewScopePreview::File> files;
  std::vector<Group> groups;
  std::string summary;
};

class ScopeRulesTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeRulesTest, GroupsAndSummarisesTheOmittedFiles) {
  const ReviewScopePreview preview(GetParam().files);
  EXPECT_EQ(AIReviewEmptyView::scopeGroups(preview), GetParam().groups);
  EXPECT_EQ(AIReviewEmptyView::scopeSummary(preview), GetParam().summary);
}

// Groups come in a fixed order of reasons, not in input order: "ReasonOrderAndSortedSamples"
// starts with a diffBudget file but expects that group last. Its three lock files arrive as c, a,
// b; the group counts 3 and keeps the first two sorted paths, a.lock and b.lock. With five of six
// files omitted, the summary says one is reviewable.
INSTANTIATE_TEST_SUITE_P(
    Previews, ScopeRulesTest,
    ::testing::Values(
        ScopeCase{"Empty", {}, {}, "0 files scanned \u00B7 0 files reviewable \u00B7 0 files omitted"},
        ScopeCase{"OneIncluded", {file("a.c", std::nullopt)}, {}, "1 file scanned \u00B7 1 file reviewable \u00B7 0 files omitted"},
        ScopeCase{"ReasonOrderAndSortedSamples",
                  {file("z.c", Reason::diffBudget), file("c.lock", Reason::lowValueFileType),
                   file("a.lock", Reason::lowValueFileType), file("b.lock", Reason::lowValueFileType),
                   file("secret/x", Reason::userExcludedPath), file("ok.c", std::nullopt)},
                  {Group{Reason::userExcludedPath, "User-excluded paths", 1, {"secret/x"}},
                   Group{Reason::lowValueFileType, "Low-value file types", 3, {"a.lock", "b.lock"}},
                   Group{Reason::diffBudget, "Diff budget", 1, {"z.c"}}},
                  "6 files scanned \u00B7 1 file reviewable \u00B7 5 files omitted"},
        ScopeCase{"EveryReasonTitled",
                  {file("f", Reason::largeFile), file("e", Reason::binaryFile), file("d", Reason::deletedFile)},
                  {Group{Reason::deletedFile, "Deleted files", 1, {"d"}}, Group{Reason::binaryFile, "Binary files", 1, {"e"}},
                   Group{Reason::largeFile, "Large diffs", 1, {"f"}}},
                  "3 files scanned \u00B7 0 files reviewable \u00B7 3 files omitted"}),
    [](const auto& info) { return info.param.name; });

// The first argument is the full count and the list holds the samples, so the rest is count minus
// samples: 5 - 2 gives "+ 3 more". When nothing is left over the suffix is dropped, and with no
// files there is no line.
TEST(EmptyViewRules, SampleLinesNameTheFirstPathsAndCountTheRest) {
  EXPECT_EQ(AIReviewEmptyView::sampleLine(5, {"a.lock", "b.lock"}), "a.lock, b.lock + 3 more");
  EXPECT_EQ(AIReviewEmptyView::sampleLine(2, {"a.png", "b.png"}), "a.png, b.png");
  EXPECT_EQ(AIReviewEmptyView::sampleLine(3, {"a", "b"}), "a, b + 1 more");
  EXPECT_EQ(AIReviewEmptyView::sampleLine(1, {"only.c"}), "only.c");
  EXPECT_EQ(AIReviewEmptyView::sampleLine(0, {}), std::nullopt);
}

ReviewerSelection oneReviewer() {
  return ReviewerSelection{{Reviewer("openai", "gpt-5", VendorID("openai"))}, ReviewMode::sequential,
                           ReasoningEffort::medium};
}

// Holds what the panel's callbacks report. gtest builds a new fixture for each test, so the
// counters start at 0 and `edited` starts empty.
class EmptyViewTest : public WidgetTest {
 protected:
  // Inputs of a fresh run with one reviewer. onCancel, scopePreview and contextWarning are left
  // unset, and tests add what they need. The callbacks capture `this` and `reviewers` points at a
  // member, so a view made from them must not outlive the fixture; the tests keep their views as
  // locals.
  AIReviewEmptyView::Inputs inputs() {
    return AIReviewEmptyView::Inputs{
        .branchHead = "feature/parser-fix",
        .branchBase = "main",
        .selection = oneReviewer(),
        .onSelectionChanged = [this](ReviewerSelection s) { edited = std::move(s); },
        .onGenerate = [this] { ++generates; },
        .onSetDefault = [this] { ++setDefaults; },
        .reviewers = &panel,
    };
  }
  // An ASSERT returns from this helper alone, so a test goes on after a failed wait, with the
  // failure recorded. gtest also requires a void return type for a function that uses ASSERT.
  static void show(QWidget& view) {
    view.resize(640, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  ReviewersPanelModel panel{{ProviderDescriptor{ProviderID("openai"), "OpenAI", "openai",
                                                 {ModelInfo{"gpt-5", "GPT-5", 400000, true}}, std::nullopt}},
                            {},
                            oneReviewer()};
  int generates = 0;
  int cancels = 0;
  int setDefaults = 0;
  // Stays empty until the panel reports a change, which tells "no callback" from "callback with an
  // equal selection".
  std::optional<ReviewerSelection> edited;
};

TEST_F(EmptyViewTest, AFreshRunStartsByClickOrCtrlRAndPicksTheEffort) {
  auto in = inputs();
  // One reviewable file and two omitted for different reasons, which gives the "3 files scanned"
  // line checked below.
  in.scopePreview = ReviewScopePreview({file("src/a.c", std::nullopt), file("yarn.lock", Reason::lowValueFileType),
                                        file("logo.png", Reason::binaryFile)});
  AIReviewEmptyView view(std::move(in));
  show(view);
  EXPECT_EQ(view.titleText(), "Run an AI review");
  EXPECT_NE(view.findChild<ReviewersPanelView*>(), nullptr);
  // There is no cancel button because inputs() sets no onCancel.
  EXPECT_EQ(view.cancelButton(), nullptr);
  EXPECT_EQ(view.startButton()->text(), "Generate review");
  EXPECT_TRUE(view.startButton()->isEnabled());
  EXPECT_EQ(view.contextWarningBox(), nullptr);
  ASSERT_NE(view.scopeCard(), nullptr);
  EXPECT_THAT(view.texts(), Contains(QStringLiteral("Binary files")));
  EXPECT_THAT(view.texts(), Contains(QStringLiteral("3 files scanned \u00B7 1 file reviewable \u00B7 2 files omitted")));
  saveScreenshots(view, "AIReviewEmptyView", "fresh");

  QTest::mouseClick(view.startButton(), Qt::LeftButton);
  // Goes to the panel itself, not to the button: the shortcut has to start the run as the click
  // did, which brings the count to 2.
  QTest::keyClick(&view, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(generates, 2);
  // Nothing is set for Escape to call in a fresh run; the panel has to take the key and stay
  // usable for the steps below.
  QTest::keyClick(&view, Qt::Key_Escape);

  ASSERT_NE(view.defaultCheckbox(), nullptr);
  EXPECT_EQ(view.defaultCheckbox()->text(), "Save as default configuration");
  QTest::mouseClick(view.defaultCheckbox(), Qt::LeftButton);
  EXPECT_EQ(setDefaults, 1);
  // The click is a request to the owner. The box shows the isCurrentDefault input, which is still
  // false, so it must not tick itself.
  EXPECT_FALSE(view.defaultCheckbox()->isChecked());

  EXPECT_EQ(view.effortMenu()->text(), "Reasoning: Medium");
  const QList<QAction*> items = view.effortMenu()->menu()->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), "Low");
  // The two null checks must differ, so exactly one of Low and Medium carries an icon. The check
  // does not say which.
  EXPECT_FALSE(items[0]->icon().isNull() == items[1]->icon().isNull());
  // Triggers the third entry directly, without opening the popup, whose event loop would hold up
  // the test.
  items[2]->trigger();
  // ASSERT, because `edited` is dereferenced next and stays empty if the callback was not called.
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->reasoningEffort, ReasoningEffort::high);
  // Picking an effort must send back the rest of the selection untouched.
  EXPECT_EQ(edited->reviewers, oneReviewer().reviewers);
}

TEST_F(EmptyViewTest, ARerunSetupOffersCancelAndEscape) {
  auto in = inputs();
  // With a cancel callback the panel gets its cancel button, and Escape calls the same callback.
  in.onCancel = [this] { ++cancels; };
  in.isCurrentDefault = true;
  // The numbers are the model's context, the preflight budget and the estimated prompt, as the
  // text below shows. 170000 fits the context of 200000 but is over the budget of 168000, so the
  // warning compares with the budget.
  in.contextWarning = AIReviewEmptyView::ContextWarning{"[OpenAI] GPT-5", 200000, 168000, 170000};
  AIReviewEmptyView view(std::move(in));
  show(view);
  EXPECT_EQ(view.titleText(), "Re-run review");
  EXPECT_EQ(view.startButton()->text(), "Re-run review");
  ASSERT_NE(view.cancelButton(), nullptr);
  ASSERT_NE(view.contextWarningBox(), nullptr);
  EXPECT_THAT(view.texts(), Contains(QStringLiteral("Review may exceed [OpenAI] GPT-5's context")));
  EXPECT_THAT(view.texts(),
              Contains(QStringLiteral("Model context 200k; estimated prompt 170k; preflight budget 168k. The review "
                                      "will stop before contacting the provider if the prompt remains over budget.")));
  EXPECT_TRUE(view.defaultCheckbox()->isChecked());
  EXPECT_EQ(view.defaultCheckbox()->text(), "Saved as default");
  saveScreenshots(view, "AIReviewEmptyView", "rerun-warning");

  QTest::keyClick(&view, Qt::Key_Escape);
  QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
  // One call from Escape and one from the button.
  EXPECT_EQ(cancels, 2);
  // Clicking the checked box asks the owner and changes nothing by itself.
  QTest::mouseClick(view.defaultCheckbox(), Qt::LeftButton);
  EXPECT_EQ(setDefaults, 1);
  EXPECT_TRUE(view.defaultCheckbox()->isChecked());
}

// The effort menu's chevron follows its label on the same line, in both appearances.
TEST_F(EmptyViewTest, TheEffortChevronSitsBesideItsLabelCentredOnIt) {
  AIReviewEmptyView view(inputs());
  show(view);
  // effortMenu() returns a more general type, while chevronRect() belongs to MenuTextButton.
  auto* menu = dynamic_cast<MenuTextButton*>(view.effortMenu());
  ASSERT_NE(menu, nullptr);
  // The appearance setting is shared by the whole process, so it is kept here and put back at the
  // end for the tests that follow.
  const AppearanceSource::Setting before = AppearanceSource::shared().setting();
  for (const auto setting : {AppearanceSource::Setting::light, AppearanceSource::Setting::dark}) {
    AppearanceSource::shared().setSetting(setting);
    // Lets pending events from the change of appearance run before the button is drawn into the
    // image.
    QCoreApplication::processEvents();
    const QImage image = menu->grab().toImage();
    // The corner pixel stands for the background, so the button must not draw text or an icon
    // there.
    const QColor ground = image.pixelColor(0, 0);
    // Splits one pixel left of the chevron, so that its blurred edge counts as chevron and not as
    // text.
    const int split = static_cast<int>(menu->chevronRect().left()) - 1;
    // The rows holding ink left of the chevron (the text) and right of it (the chevron).
    const auto inkRows = [&](int from, int to) {
      // Starts with the range inverted. If no pixel stands out, top stays at the image height and
      // bottom at -1, and the ASSERT_LE checks below fail instead of comparing meaningless
      // centres.
      int top = image.height();
      int bottom = -1;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = from; x < to; ++x) {
          // Equal colours have a contrast ratio of 1, so 1.5 skips the background and the faintest
          // smoothed pixels. Measuring against the ground works for dark on light and light on
          // dark.
          if (contrastRatio(image.pixelColor(x, y), ground) < 1.5) continue;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      return std::pair{top, bottom};
    };
    const auto [textTop, textBottom] = inkRows(0, split);
    const auto [chevronTop, chevronBottom] = inkRows(split, image.width());
    ASSERT_LE(textTop, textBottom);
    ASSERT_LE(chevronTop, chevronBottom) << "no chevron drawn";
    // Compares the middles of the two row ranges. Dividing by 2.0 keeps half rows: rows 4 to 9
    // have their middle at 6.5. Up to two rows of difference pass.
    EXPECT_NEAR((chevronTop + chevronBottom) / 2.0, (textTop + textBottom) / 2.0, 2.0);
    // The chevron may span at most one row more than the text, which catches an icon drawn too
    // large.
    EXPECT_LT(chevronBottom - chevronTop, textBottom - textTop + 2);
  }
  AppearanceSource::shared().setSetting(before);
}

TEST_F(EmptyViewTest, GeneratingOrNoReviewersDisablesTheStart) {
  auto in = inputs();
  in.isGenerating = true;
  AIReviewEmptyView generating(std::move(in));
  show(generating);
  EXPECT_EQ(generating.startButton()->text(), "Reviewing\u2026");
  EXPECT_FALSE(generating.startButton()->isEnabled());
  // The shortcut has to respect the disabled state as well; onGenerate is set, so a stray call
  // would be counted.
  QTest::keyClick(&generating, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(generates, 0);
  saveScreenshots(generating, "AIReviewEmptyView", "generating");
  // Takes the first panel off the screen before the second one is shown and sent its keys.
  generating.hide();

  auto none = inputs();
  // Empties the selection alone; the panel model still holds a reviewer. The start and default
  // controls therefore follow the selection, while the effort can still be chosen.
  none.selection.reviewers.clear();
  AIReviewEmptyView empty(std::move(none));
  show(empty);
  EXPECT_FALSE(empty.startButton()->isEnabled());
  EXPECT_FALSE(empty.defaultCheckbox()->isEnabled());
  EXPECT_TRUE(empty.effortMenu()->isEnabled());
  QTest::keyClick(&empty, Qt::Key_R, Qt::ControlModifier);
  // The counter is shared with the generating panel above, so 0 covers both key presses.
  EXPECT_EQ(generates, 0);
}

TEST_F(EmptyViewTest, AnEmptyPreviewSaysEveryFileIsIncludedAtTheNarrowestWidth) {
  auto in = inputs();
  // An empty preview is not the same as none: it still gets a text, which says that all files are
  // included.
  in.scopePreview = ReviewScopePreview(std::vector<ReviewScopePreview::File>{});
  in.contextWarning = AIReviewEmptyView::ContextWarning{"[OpenRouter] a-model-with-a-very-long-name", 8000, 6000, 9100};
  AIReviewEmptyView view(std::move(in));
  // Sized here because show() would widen the panel to 640. The long model name in the warning
  // puts the narrow layout under strain.
  view.resize(420, 640);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_THAT(view.texts(), Contains(QStringLiteral("All changed files are included.")));
  saveScreenshots(view, "AIReviewEmptyView", "narrow");
}

}  // namespace
}  // namespace quorvex
