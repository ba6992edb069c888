#include "FeaturesDiff/SingleFileDiffView.h"

#include "FeaturesDiff/BinaryFilePlaceholderRow.h"
#include "FeaturesDiff/VirtualizedDiffView.h"
#include "FeaturesDiffTests/DiffViewFixtures.h"
#include "HighlightKit/HighlightedText.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformDiffText/RowLayoutView.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace single_file_diff_view_tests {

using namespace fixtures;

class SingleFileDiffViewTest : public testing::WidgetTest {
 protected:
  std::shared_ptr<const Diff> diff = std::make_shared<const Diff>(
      Diff({fileOf({hunkAt(20, 20, {" l20", "-old", "+new", "+more", " l21"})}, "a.c"),
            fileOf({}, "b.png", DiffFile::Status::modified, true)}));
};

struct RenderCase {
  std::string name;
  std::function<void(SingleFileDiffView::Inputs&)> change;
  bool rendersAgain;
};

class SingleFileRenderCache : public testing::WidgetTestWithParam<RenderCase> {};

TEST_P(SingleFileRenderCache, RendersAgainOnlyWhenItsKeyChanges) {
  auto diff = std::make_shared<const Diff>(Diff({fileOf({hunkAt(1, 1, {" a", "-b", "+c"})}, "a.c")}));
  SingleFileDiffView view(diff, diff->files[0], DiffViewMode::unified, nullptr, Appearance::light);
  SingleFileDiffView::Inputs inputs;
  inputs.aiComments = {finding("a.c", 2)};
  view.update(inputs);
  view.update(inputs);
  EXPECT_EQ(view.renderCount(), 1);
  GetParam().change(inputs);
  view.update(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.renderPending(); }, 30000));
  EXPECT_EQ(view.renderCount(), GetParam().rendersAgain ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleFileRenderCache,
    ::testing::Values(
        RenderCase{"NotesVersion", [](auto& in) { in.userCommentsVersion = 1; }, true},
        RenderCase{"ContentVersion", [](auto& in) { in.diffContentVersion = 1; }, true},
        RenderCase{"FindingBody", [](auto& in) { in.aiComments[0].body = "other"; }, true},
        RenderCase{"FindingKindOnly", [](auto& in) { in.aiComments[0].kind = CommentKind::nit; }, false},
        RenderCase{"HeadLinesWithoutANewVersion",
                   [](auto& in) { in.headLines = std::make_shared<const std::vector<std::string>>(numberedLines(3)); },
                   false},
        RenderCase{"ScrollRequestOnly",
                   [](auto& in) { in.scrollRequest = DiffScrollRequest{Uuid::random(), 0, DiffScrollAnchor::top}; },
                   false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SingleFileDiffViewTest, AFileShowsItsPathCountsAndSwitchAndScrollsEightLinesAboveItsFirstHunk) {
  SingleFileDiffView view(diff, diff->files[0], DiffViewMode::unified, nullptr, Appearance::light);
  view.resize(700, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.pathText(), "a.c");
  EXPECT_EQ(view.countTexts(), (QStringList{"+2", "\u22121"}));
  ASSERT_NE(view.modeSwitch(), nullptr);
  EXPECT_EQ(view.binaryPlaceholder(), nullptr);
  SingleFileDiffView::Inputs inputs;
  inputs.headLines = std::make_shared<const std::vector<std::string>>(numberedLines(60));
  view.update(inputs);
  RowLayoutView& rows = view.diffText()->layoutView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.diffText()->coordinator().lastAppliedId().has_value(); }, 30000));
  EXPECT_DOUBLE_EQ(rows.scrollOffset(), rows.itemOffset(rows.items().itemIndexByNewLine.at(12)));

  // The switch asks for the other mode.
  std::optional<DiffViewMode> asked;
  QObject::connect(&view, &SingleFileDiffView::viewModeRequested, [&](DiffViewMode mode) { asked = mode; });
  QTest::mouseClick(view.modeSwitch(), Qt::LeftButton, {}, view.modeSwitch()->segmentRect(DiffViewMode::sideBySide).center());
  EXPECT_EQ(asked, DiffViewMode::sideBySide);

  // Without a comments controller, gutter clicks select nothing and the finding has no row.
  inputs.aiComments = {finding("a.c", 21)};
  view.update(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.renderPending(); }, 30000));
  for (const auto& item : rows.items().items) EXPECT_EQ(commentRow(item), nullptr);
}

TEST_F(SingleFileDiffViewTest, LaterRendersLandInTheBackgroundAndOnlyTheNewestIsShown) {
  auto diff = std::make_shared<const Diff>(Diff({fileOf({hunkAt(1, 1, {" a", "-b", "+c"})}, "a.c")}));
  // Each render's colours tell it apart; a highlighted line holds the line's own text.
  const HighlightColor older{0.8, 0.1, 0.1, 1};
  const HighlightColor newer{0.1, 0.3, 0.8, 1};
  auto coloured = [](HighlightColor colour) {
    AttributedText line("c");
    line.setHighlightForegroundColor(0, 1, colour);
    return std::make_shared<const HighlightedLineMap>(HighlightedLineMap{{2, line}});
  };
  auto addedBody = [&](const SingleFileDiffView& view) {
    const DiffRenderedItems& items = view.diffText()->items();
    const AttributedText& body = alignmentRow(items.items.at(items.itemIndexByNewLine.at(2)))->right->body;
    const auto colour = body.runs().back().highlightForegroundColor;
    return body.text() + (colour == older ? " older" : colour == newer ? " newer" : "");
  };
  SingleFileDiffView view(diff, diff->files[0], DiffViewMode::unified, nullptr, Appearance::light);
  SingleFileDiffView::Inputs inputs;
  view.update(inputs);
  EXPECT_EQ(addedBody(view), "+ c");

  inputs.diffContentVersion = 1;
  inputs.syntaxByLine = coloured(older);
  view.update(inputs);
  // The rows shown stay until the render arrives.
  EXPECT_TRUE(view.renderPending());
  EXPECT_EQ(addedBody(view), "+ c");
  inputs.diffContentVersion = 2;
  inputs.syntaxByLine = coloured(newer);
  view.update(inputs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.renderPending(); }, 30000));
  QTest::qWait(50);  // room for the older reply, should it come last
  EXPECT_EQ(addedBody(view), "+ c newer");
  EXPECT_EQ(view.renderCount(), 2);

  // A view destroyed while its render runs gets no reply.
  auto gone = std::make_unique<SingleFileDiffView>(diff, diff->files[0], DiffViewMode::unified, nullptr, Appearance::light);
  gone->update(inputs);
  inputs.diffContentVersion = 3;
  gone->update(inputs);
  ASSERT_TRUE(gone->renderPending());
  gone.reset();
  QTest::qWait(50);
}

TEST_F(SingleFileDiffViewTest, ABinaryFileShowsThePathThePlaceholderAndNoSwitch) {
  SingleFileDiffView view(diff, diff->files[1], DiffViewMode::unified, nullptr, Appearance::light);
  view.update({});
  EXPECT_EQ(view.pathText(), "b.png");
  EXPECT_TRUE(view.countTexts().isEmpty());
  EXPECT_EQ(view.modeSwitch(), nullptr);
  EXPECT_EQ(view.diffText(), nullptr);
  ASSERT_NE(view.binaryPlaceholder(), nullptr);
  EXPECT_EQ(view.binaryPlaceholder()->captionText(), "Binary file changed");
  EXPECT_EQ(view.renderCount(), 0);
}

}  // namespace
}  // namespace quorvex
