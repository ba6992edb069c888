// The reviewers panel and the add-reviewer picker on screen: rows and their texts, the mode switch,
// remove, reordering by drag (only drags of this panel, the drag state cleared when a drag ends), the
// picker's search, adding and its messages; pictures of each state.
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"

#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace reviewers_panel_view_tests {

Reviewer r(std::string provider, std::string model) { return Reviewer(std::move(provider), std::move(model), VendorID::unknown()); }

const Reviewer gpt = r("openai", "gpt-5");
const Reviewer claude = r("anthropic", "claude-opus-4-1");
// The maker differs from the provider here: the row is expected to show DeepSeek, taken from the
// model, and not OpenRouter. The long name also puts strain on the layout in the narrow test.
const Reviewer routed = r("openrouter", "deepseek/deepseek-chat-v3.1-with-a-long-model-name");

std::vector<ProviderDescriptor> catalogue() {
  return {ProviderDescriptor{ProviderID("openai"), "OpenAI", {}, {{"gpt-5", "GPT-5"}, {"gpt-5-mini", "GPT-5 mini"}}},
          ProviderDescriptor{ProviderID("anthropic"), "Anthropic", {}, {{"claude-opus-4-1", "Claude Opus 4.1"}}},
          ProviderDescriptor{ProviderID("openrouter"),
                             "OpenRouter",
                             {},
                             {{"deepseek/deepseek-chat-v3.1-with-a-long-model-name", "DeepSeek V3.1"},
                              {"qwen/qwen3-coder", "Qwen3 Coder 480B A35B Instruct, routed through a gateway with a long name"}}}};
}

// The part after "acp/" is the reviewer's model, so choosing Claude Code in the picker adds
// r("acp", "claude-code").
std::vector<ExternalAgentDescriptor> agents() {
  return {ExternalAgentDescriptor{ReviewerID("acp/claude-code"), "Claude Code"},
          ExternalAgentDescriptor{ReviewerID("acp/gemini"), "Gemini CLI"}};
}

class ReviewersPanelViewTest : public testing::WidgetTest {
 protected:
  // Has to run first in each test, because box() and list() dereference what it creates. It
  // returns void, as ASSERT_TRUE requires, and waits until the window is exposed so that later
  // mouse events meet a laid-out widget.
  void make(std::vector<Reviewer> reviewers, ReviewMode mode = ReviewMode::sequential) {
    model = std::make_unique<ReviewersPanelModel>(catalogue(), agents(),
                                                  ReviewerSelection{std::move(reviewers), mode, ReasoningEffort::medium});
    QObject::connect(model.get(), &ReviewersPanelModel::selectionEdited,
                     [this](const ReviewerSelection& s) { edits.push_back(s); });
    view = std::make_unique<ReviewersPanelView>(*model);
    view->resize(340, view->sizeHint().height());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  [[nodiscard]] ReviewersBox& box() const { return *view->box(); }
  [[nodiscard]] std::vector<Reviewer> list() const { return model->selection().reviewers; }
  [[nodiscard]] QPoint inRow(int row) const { return box().rowRect(row).center() - QPoint(40, 0); }

  // Plays a drag by sending the events straight to the box, without a real drag loop. The list
  // must not be empty, since front() and back() are used. Each position is computed just before
  // its event, so an index means the row at that place after the moves so far. sendEvent delivers
  // at once and takes no ownership, which is why the events can live on the stack.
  void sendDrag(const QMimeData& data, const std::vector<int>& rowsEntered, bool drop) {
    QDragEnterEvent enter(inRow(rowsEntered.front()), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box(), &enter);
    for (int row : rowsEntered) {
      QDragMoveEvent move(inRow(row), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&box(), &move);
    }
    if (drop) {
      QDropEvent dropped(QPointF(inRow(rowsEntered.back())), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&box(), &dropped);
    }
  }

  // Members are destroyed in reverse order, so the view goes before the model it was built on.
  std::unique_ptr<ReviewersPanelModel> model;
  std::unique_ptr<ReviewersPanelView> view;
  std::vector<ReviewerSelection> edits;
};

TEST_F(ReviewersPanelViewTest, RowsShowTheResolvedMakerAndTheStoredModel) {
  make({gpt, claude, routed});
  ASSERT_EQ(box().rowCount(), 3);
  EXPECT_EQ(box().makerNameText(0), "OpenAI");
  EXPECT_EQ(box().modelText(0), "gpt-5");
  EXPECT_EQ(box().makerNameText(1), "Anthropic");
  EXPECT_EQ(box().makerNameText(2), "DeepSeek");
  EXPECT_EQ(box().modelText(2), QString::fromStdString(routed.model));
  EXPECT_TRUE(box().rowShowsHandle());
  EXPECT_EQ(view->modeSwitch()->mode(), ReviewMode::sequential);
  testing::saveScreenshots(*view, "ReviewersPanel", "three-sequential");
}

TEST_F(ReviewersPanelViewTest, TheSwitchSetsParallelAndHidesTheHandles) {
  make({gpt, claude});
  // The click lands on the parallel half of the switch, so the edit, the switch's own state and
  // the vanished handles all follow from one user action.
  QTest::mouseClick(view->modeSwitch(), Qt::LeftButton, {}, view->modeSwitch()->optionRect(ReviewMode::parallel).center());
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].mode, ReviewMode::parallel);
  EXPECT_EQ(edits[0].reviewers, (std::vector{gpt, claude}));
  EXPECT_EQ(view->modeSwitch()->mode(), ReviewMode::parallel);
  EXPECT_FALSE(box().rowShowsHandle());
  testing::saveScreenshots(*view, "ReviewersPanel", "two-parallel");
}

TEST_F(ReviewersPanelViewTest, AnEmptySelectionSaysSoAboveTheAddRow) {
  make({});
  EXPECT_EQ(box().rowCount(), 0);
  // A top above zero means that space is left over the add row, where the message for the empty
  // list goes.
  EXPECT_GT(box().addRowRect().top(), 0);
  testing::saveScreenshots(*view, "ReviewersPanel", "empty");
}

// Row 1 goes first and leaves two equal rows. The button of row 0 then removes both, because
// removal goes by value. The button's rectangle is asked for again after the first click, as the
// rows have changed by then.
TEST_F(ReviewersPanelViewTest, TheRemoveButtonTakesTheRowAway) {
  make({gpt, claude, gpt});
  QTest::mouseClick(&box(), Qt::LeftButton, {}, box().removeButtonRect(1).center());
  EXPECT_EQ(list(), (std::vector{gpt, gpt}));
  QTest::mouseClick(&box(), Qt::LeftButton, {}, box().removeButtonRect(0).center());
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(box().rowCount(), 0);
}

TEST_F(ReviewersPanelViewTest, APanelDragMovesTheRowAlongAndTheDropUndimsIt) {
  make({gpt, claude, routed});
  auto data = box().dragData(gpt);
  EXPECT_EQ(data->text(), "openai/gpt-5");
  // The drag state is set by hand because sendDrag only delivers the events on the receiving side.
  model->beginDrag(gpt);
  // Row 0 is the dragged row itself and moves nothing; row 1 is claude, so gpt changes places with
  // it. Entering row 2 in the next call then takes gpt past routed to the end.
  sendDrag(*data, {0, 1}, false);
  EXPECT_EQ(list(), (std::vector{claude, gpt, routed}));
  sendDrag(*data, {2}, false);
  EXPECT_EQ(list(), (std::vector{claude, routed, gpt}));
  EXPECT_EQ(box().makerNameText(2), "OpenAI");
  view->resize(340, view->sizeHint().height());
  testing::saveScreenshots(*view, "ReviewersPanel", "dragging");
  sendDrag(*data, {2}, true);
  EXPECT_EQ(model->draggingReviewer(), std::nullopt);
  EXPECT_EQ(list(), (std::vector{claude, routed, gpt}));
}

// The foreign data has the same text as this panel's own drag of gpt, and a drag of gpt is under
// way, so neither the text nor the drag state may be enough to reorder. The second half repeats
// this with data from another box that shows the same selection: even a genuine reviewer drag
// counts only in the box it came from.
TEST_F(ReviewersPanelViewTest, DragsFromElsewhereNeverReorder) {
  make({gpt, claude, routed});
  QMimeData foreign;
  foreign.setText("openai/gpt-5");
  model->beginDrag(gpt);
  sendDrag(foreign, {0, 1, 2}, true);
  EXPECT_EQ(list(), (std::vector{gpt, claude, routed}));

  ReviewersPanelModel otherModel(catalogue(), agents(), model->selection());
  ReviewersBox other(otherModel);
  auto otherData = other.dragData(gpt);
  sendDrag(*otherData, {0, 1}, true);
  EXPECT_EQ(list(), (std::vector{gpt, claude, routed}));
  EXPECT_TRUE(edits.empty());
}

TEST_F(ReviewersPanelViewTest, ADragEndingOutsideTheRowsClearsTheDragState) {
  make({gpt, claude, routed});
  // Should the drag wait for the pointer, cancel it from outside the panel; the guard ends with the test.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
    }
  });
  // Has to be started before runDrag, which may not return until the drag has ended; the timer
  // then fires from within the drag's own event loop.
  guard.start(200);
  box().runDrag(0);
  EXPECT_EQ(model->draggingReviewer(), std::nullopt);
  // A later drag from another source passes over the rows: nothing moves.
  QMimeData foreign;
  foreign.setText("anything");
  sendDrag(foreign, {0, 1, 2}, true);
  EXPECT_EQ(list(), (std::vector{gpt, claude, routed}));
  EXPECT_TRUE(edits.empty());
}

TEST_F(ReviewersPanelViewTest, TheAddRowOpensThePickerWhichAddsAndStaysOpen) {
  make({gpt});
  QTest::mouseClick(&box(), Qt::LeftButton, {}, box().addRowRect().center());
  ASSERT_TRUE(model->showsAdd());
  AddReviewerPopover* popover = view->popover();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  EXPECT_TRUE(popover->isVisible());
  AddReviewerView& picker = *popover->view();
  EXPECT_EQ(picker.searchField()->placeholderText(), "Search models & agents");
  EXPECT_TRUE(picker.clearButtonRect().isEmpty());

  // Reads the items afresh at each call, so the same lambda serves after every search and click.
  // Group headings are items as well and appear in the expected lists.
  auto texts = [&] {
    std::vector<std::string> shown;
    for (const auto& item : picker.results()->items()) shown.push_back(item.text.toStdString());
    return shown;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"OpenAI", "[OpenAI] GPT-5 mini", "Anthropic", "[Anthropic] Claude Opus 4.1",
                                               "OpenRouter", "[OpenRouter] DeepSeek V3.1",
                                               "[OpenRouter] Qwen3 Coder 480B A35B Instruct, routed through a gateway with a long name",
                                               "External Agents", "Claude Code", "Gemini CLI"}));
  testing::saveScreenshots(*popover, "AddReviewerPicker", "all");

  // The outer spaces are ignored in matching, so the search finds Claude Opus 4.1 and Claude Code,
  // each under its heading. The field keeps them, and the message further down quotes them.
  QTest::keyClicks(picker.searchField(), "  claude ");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Anthropic", "[Anthropic] Claude Opus 4.1", "External Agents", "Claude Code"}));
  EXPECT_FALSE(picker.clearButtonRect().isEmpty());
  testing::saveScreenshots(*popover, "AddReviewerPicker", "search");

  // A copy of the last item's rectangle, which is Claude Code here. The click adds that agent and
  // so rebuilds the results, after which the last item is Claude Opus 4.1, the target of the
  // second click.
  const QRect agentRow = picker.results()->items().back().rect;
  QTest::mouseClick(picker.results(), Qt::LeftButton, {}, agentRow.center());
  EXPECT_EQ(list(), (std::vector{gpt, r("acp", "claude-code")}));
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(picker.searchField()->text(), "  claude ");
  QTest::mouseClick(picker.results(), Qt::LeftButton, {}, picker.results()->items().back().rect.center());
  EXPECT_EQ(list().size(), 3u);
  EXPECT_EQ(texts(), (std::vector<std::string>{"No models or agents match \u201C  claude \u201D."}));
  testing::saveScreenshots(*popover, "AddReviewerPicker", "no-match");

  // Clearing the search must empty the field only; the three selected reviewers stay.
  QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.clearButtonRect().center());
  EXPECT_EQ(picker.searchField()->text(), "");
  EXPECT_EQ(box().rowCount(), 3);

  popover->close();
  EXPECT_FALSE(model->showsAdd());
  // Closing resets the flag at once, but the popover object goes away later, so the event loop
  // gets a turn before the pointer is checked. Closing through setShowAdd(false), as in the next
  // test, clears it immediately.
  QTest::qWait(0);
  EXPECT_EQ(view->popover(), nullptr);
  view->resize(340, view->sizeHint().height());
  testing::saveScreenshots(*view, "ReviewersPanel", "after-adding");
}

// With no models and no agents there is nothing to offer, which gives the same message as a full
// selection even though the list is empty. The single item also shows that no group heading is
// left behind.
TEST_F(ReviewersPanelViewTest, EverySelectedGivesTheAllSelectedMessage) {
  make({});
  model->setCatalogue({});
  model->setAgents({});
  model->setShowAdd(true);
  ASSERT_NE(view->popover(), nullptr);
  const auto& items = view->popover()->view()->results()->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Every reviewer is selected.");
  testing::saveScreenshots(*view->popover(), "AddReviewerPicker", "all-selected");
  model->setShowAdd(false);
  EXPECT_EQ(view->popover(), nullptr);
}

// At the minimum width the long model name has to give way: the remove button of its row must
// still end within the box.
TEST_F(ReviewersPanelViewTest, ANarrowPanelKeepsItsTextsInside) {
  make({gpt, routed});
  view->resize(view->minimumSizeHint().width(), view->sizeHint().height());
  EXPECT_LE(box().removeButtonRect(1).right(), box().width());
  testing::saveScreenshots(*view, "ReviewersPanel", "narrow");
}

}  // namespace
}  // namespace quorvex
