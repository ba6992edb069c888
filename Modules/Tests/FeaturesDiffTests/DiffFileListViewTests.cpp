/*
 * Drives the file list widget of the diff tab in a real window and compares its rows, geometry and
 * texts with diffs built in memory. A diff goes through the grouper first, and the groups are what
 * the list receives. Clicks go one way, out of the list as a signal, while selection comes back in
 * through a separate call, so the first test checks the two halves apart. The other two tests also
 * build the neighbouring widgets that print file paths and save pictures of them all in both
 * appearances.
 */
#include "FeaturesDiff/DiffFileListView.h"

#include "FeaturesDiff/BinaryFilePlaceholderRow.h"
#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesDiff/SingleFileDiffView.h"
#include "FeaturesDiffTests/DiffViewFixtures.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_file_list_view_tests {

using namespace fixtures;

class DiffFileListViewTest : public testing::WidgetTest {};

std::vector<DiffFile> manyFiles(int count) {
  // The folder number is the integer quotient i / 100, so each folder holds a hundred files: file
  // 2042 lands in src/module20 and 2500 files make 25 folders. Each path is unique, which lets the
  // path serve as the row's id.
  std::vector<DiffFile> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(fileOf({hunkAt(1, 1, {"-a", "+b"})}, "src/module" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".cpp"));
  }
  return files;
}

TEST_F(DiffFileListViewTest, TwoThousandFilesPaintOnlyTheVisibleRowsAndAClickedRowComesToTheMiddle) {
  DiffFileListView list;
  list.resize(320, 600);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.setGroups(DiffFileGrouper::group(manyFiles(2500)));
  EXPECT_EQ(list.summaryText(), "2500 files changed");
  const auto visible = list.visibleFileIds();
  // The bounds are loose because row height may change, but 25 is far below 2500, so a list that
  // builds a row for each file fails here.
  EXPECT_GT(visible.size(), 5u);
  EXPECT_LT(visible.size(), 25u);
  // Strictly greater, because the file rows alone would give exactly this product and the group
  // rows need height too.
  EXPECT_GT(list.contentHeight(), 2500 * DiffFileListView::fileRowHeight);

  // A click asks for the file; the list shows the selection it is then given.
  QSignalSpy clicked(&list, &DiffFileListView::fileClicked);
  const std::string third = visible[2];
  // The row rectangle is in viewport coordinates, so the click must be sent to the viewport and
  // not to the list itself.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.fileRowRect(third)->center());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].toString().toStdString(), third);
  // A click leaves the selection alone; a list that selected by itself would fail here.
  EXPECT_EQ(list.selection(), std::nullopt);

  // A selection far below scrolls its row to the middle; one naming no row scrolls nothing.
  const std::string far = "src/module20/file2042.cpp";
  list.setSelection(far);
  // The scroll is animated, so the position is polled. The rectangle is tested before use since it
  // is optional, and two pixels of slack absorb the rounding of the two halved heights.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto rect = list.fileRowRect(far);
    return rect && std::abs(rect->center().y() - list.viewport()->height() / 2) <= 2;
  }, 30000));
  // Looks at the list's direct children only, so an animation belonging to a nested widget isn't
  // taken for the list's own scroll.
  const auto scrolling = [&] {
    const auto animations = list.findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(animations.begin(), animations.end(),
                       [](const QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Running; });
  };
  // The row can be within two pixels of the middle while the animation still runs. Reading the
  // scroll value then would make its last steps look like a reaction to the unknown id below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !scrolling(); }, 30000)) << "the 0.12 s animation has ended";
  const int scrolled = list.verticalScrollBar()->value();
  list.setSelection(std::string("nowhere"));
  // Longer than the 0.12 s animation, so a scroll started by mistake would have moved the bar by
  // now.
  QTest::qWait(200);
  EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
}

TEST_F(DiffFileListViewTest, RowsShowBadgesCountsAndDotsInBothAppearances) {
  // lib/link occurs twice, removed and added, so the ids have to be made distinct before grouping:
  // the first keeps its path and the second becomes lib/link#2.
  Diff diff = withDistinctFileIds(Diff(
      {fileOf({hunkAt(1, 1, {"-a", "+b", "+c"})}, "src/app/main.cpp"),
       fileOf({hunkAt(0, 1, {"+x"})}, "README.md", DiffFile::Status::added),
       fileOf({hunkAt(1, 0, {"-x", "-y"})}, "docs/a-very-long-file-name-that-has-to-be-cut-in-the-middle.md",
              DiffFile::Status::removed),
       fileOf({}, "assets/logo.png", DiffFile::Status::modified, true),
       fileOf({hunkAt(1, 1, {" same"})}, "src/renamed.cpp", DiffFile::Status::renamed),
       fileOf({hunkAt(1, 0, {"-plain"})}, "lib/link", DiffFile::Status::removed),
       fileOf({hunkAt(0, 1, {"+../README.md"})}, "lib/link", DiffFile::Status::added)}));
  const std::vector<Comment> findings{finding("src/app/main.cpp", 1, CommentSeverity::warning),
                                      finding("src/app/main.cpp", 2, CommentSeverity::info),
                                      finding("src/app/main.cpp", 2, CommentSeverity::warning),
                                      finding("lib/link", 1, CommentSeverity::error)};
  auto groups = DiffFileGrouper::group(diff.files);
  // The long file name pushes the ideal width up, yet the result must stay between the default and
  // the maximum width.
  const double ideal = DiffFileListView::idealWidth(groups);
  EXPECT_GE(ideal, DiffFileListView::defaultWidth);
  EXPECT_LE(ideal, DiffFileListView::maximumWidth);

  auto* list = new DiffFileListView;
  list->setGroups(groups, findingsByFileId(diff, findings));
  list->setSelection(std::string("lib/link#2"));
  // At the minimum width the long name no longer fits, so the picture shows it cut.
  list->setFixedSize(static_cast<int>(DiffFileListView::minimumWidth), 470);
  auto* placeholder = new BinaryFilePlaceholderRow(diff.files[3]);
  placeholder->setFixedWidth(420);
  EXPECT_EQ(placeholder->captionText(), "Binary file changed");
  EXPECT_EQ(placeholder->pathText(), "assets/logo.png");
  testing::ScreenshotStage stage({{list, placeholder}});
  stage.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
  EXPECT_EQ(list->summaryText(), "7 files changed");
  EXPECT_TRUE(list->fileRowRect("lib/link").has_value());
  EXPECT_TRUE(list->fileRowRect("lib/link#2").has_value());
  testing::saveScreenshots(stage, "DiffFileList", "rows");
}

TEST_F(DiffFileListViewTest, NamesWithHiddenCharactersShowThemInBothAppearances) {
  // A right-to-left override that would draw "u-exe.txt", an isolate and a line feed, and a byte that
  // is not UTF-8 (kept as its escape character).
  const std::string override = "dl/u-\xE2\x80\xAE" "txt.exe";
  const std::string isolated = "src\xE2\x81\xA7/two\nlines.c";
  // The three bytes EF 9F A9 encode U+F7E9, whose low byte E9 is what the shown name prints as
  // \xe9.
  const std::string byte = "img/caf\xEF\x9F\xA9.png";
  Diff diff = withDistinctFileIds(Diff({fileOf({hunkAt(0, 1, {"+x"})}, override, DiffFile::Status::added),
                                        fileOf({hunkAt(0, 1, {"+x"})}, isolated, DiffFile::Status::added),
                                        fileOf({}, byte, DiffFile::Status::modified, true)}));
  const auto groups = DiffFileGrouper::group(diff.files);
  std::vector<std::string> shown;
  for (const auto& group : groups) {
    shown.push_back(group.displayName);
    for (const auto& file : group.files) shown.push_back(file.name);
  }
  // Folders come out sorted (dl, img, src) although the diff lists src before img. Each folder
  // name is followed by its files, and escapes appear in folder names as well as file names.
  EXPECT_EQ(shown, (std::vector<std::string>{"dl", "u-\\u202etxt.exe", "img", "caf\\xe9.png", "src\\u2067",
                                             "two\\nlines.c"}));

  auto* list = new DiffFileListView;
  list->setGroups(groups);
  list->setFixedSize(static_cast<int>(DiffFileListView::minimumWidth), 260);
  auto* placeholder = new BinaryFilePlaceholderRow(diff.files[2]);
  placeholder->setFixedWidth(420);
  EXPECT_EQ(placeholder->pathText(), "img/caf\\xe9.png");
  // The view takes the diff through a shared pointer, and the file passed with it is taken from
  // that same shared copy, not from the local diff.
  const auto shared = std::make_shared<const Diff>(diff);
  auto* header = new SingleFileDiffView(shared, shared->files[0], DiffViewMode::unified, nullptr, Appearance::light);
  header->setFixedSize(420, 120);
  EXPECT_EQ(header->pathText(), "dl/u-\\u202etxt.exe");
  testing::ScreenshotStage stage({{list, placeholder, header}});
  stage.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
  testing::saveScreenshots(stage, "DiffFileList", "hiddenCharacters");
}

}  // namespace
}  // namespace quorvex
