// The whole Diff tab over a fixture repository: the real diff controller and comments controller (an
// in-memory database), driven through the widgets and pictured in both appearances.
#include "FeaturesDiff/DiffSurfaceView.h"

#include "CommentsTestSupport.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/ResizableSplit.h"
#include "FeaturesDiff/BinaryFilePlaceholderRow.h"
#include "FeaturesDiff/ComposerPopover.h"
#include "FeaturesDiff/ContentUnavailableView.h"
#include "FeaturesDiff/DiffCommentThreadHost.h"
#include "FeaturesDiff/DiffFileListView.h"
#include "FeaturesDiff/SingleFileDiffView.h"
#include "FeaturesDiff/UserCommentComposerView.h"
#include "FeaturesDiff/UserCommentRowView.h"
#include "FeaturesDiff/VirtualizedDiffView.h"
#include "PlatformDiffText/RowLayoutView.h"
#include "PlatformFoundation/SettingsStore.h"
#include "RepoDetailControllerFixture.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace diff_surface_view_tests {

constexpr int kWidth = 1100;
constexpr int kHeight = 680;

std::string numbered(int from, int to, const std::string& word) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "  int " + word + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  return text;
}

std::string mainBefore() { return "#include <cstdio>\n\nint main() {\n" + numbered(4, 60, "value") + "  return 0;\n}\n"; }
std::string mainAfter() {
  return "#include <cstdio>\n\nint main() {\n" + numbered(4, 19, "value") + "  int changed20 = 2000;\n" +
         numbered(21, 44, "value") + "  std::puts(\"added\");\n" + numbered(45, 60, "value") + "  return 1;\n}\n";
}

// main: the program, a readme, a note file, an image and a plain file; feature: the program changed,
// the note file renamed, the image changed, the plain file turned into a symlink, a guide added; the
// working tree left dirty.
struct Fixture {
  GitRepoBuilder repo;
  Fixture() {
    repo.write("src/app/main.cpp", mainBefore());
    repo.write("README.md", "# Demo\n\nA small program.\n");
    repo.write("docs/old_name.md", "# Notes\n\nKept notes.\n");
    repo.write("assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20));
    repo.write("lib/link", "plain file\n");
    repo.commit("first");
    repo.checkoutNewBranch("feature");
    repo.write("src/app/main.cpp", mainAfter());
    repo.remove("docs/old_name.md");
    repo.write("docs/new_name.md", "# Notes\n\nKept notes.\n");
    repo.write("assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02", 20));
    repo.remove("lib/link");
    std::filesystem::create_symlink("../README.md", repo.path() / "lib/link");
    repo.write("docs/guide.md", "# Guide\n\nStart here.\n");
    repo.commit("second");
    repo.write("README.md", "# Demo\n\nA small program, edited.\n");
  }
};

class DiffTabTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    (void)widgetTestApplication();
    AppearanceSource::shared().setSetting(AppearanceSource::Setting::light);
    fixture = std::make_unique<Fixture>();
    featureOid = fixture->repo.revParse("feature");
    controller = make(repoFor(fixture->repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
    notes = store.controller("main", "feature");
    notes->observe();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->commentsVersion() >= 1; }, 30000));
  }

  void TearDown() override {
    surface.reset();
    notes.reset();
    controller.reset();
    AppearanceSource::shared().setSetting(AppearanceSource::Setting::light);
    ControllerTest::TearDown();
  }

  void showSurface(std::vector<Comment> findings = {}) {
    surface = std::make_unique<DiffSurfaceView>(*controller, notes.get(), std::move(findings), *settings);
    surface->resize(kWidth, kHeight);
    surface->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
  }

  void loadDiff() {
    await([&](auto done) { controller->loadBranches(std::move(done)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->diff() != nullptr && !controller->isLoadingDiff(); }, 30000));
  }

  /// Waits until the shown file has its lines and, when it can be coloured, its colours.
  void settle() {
    const DiffFile* file = controller->selectedFile();
    if (file == nullptr || file->isBinary) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->fileLinesSettled(file->id); }, 30000));
    (void)QTest::qWaitFor([&] { return controller->highlightedByFile().contains(file->id); }, 3000);
    QApplication::processEvents();
  }

  /// Both pictures of the state, each once the shown file is coloured in that appearance.
  void picture(const std::string& state, QWidget* widget = nullptr) {
    QWidget& shown = widget != nullptr ? *widget : *surface;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
      AppearanceSource::shared().setSetting(appearance == Appearance::dark ? AppearanceSource::Setting::dark
                                                                           : AppearanceSource::Setting::light);
      settle();
      saveScreenshot(shown, "DiffTab", state, appearance);
    }
    AppearanceSource::shared().setSetting(AppearanceSource::Setting::light);
    settle();
  }

  DiffFileListView& list() { return *surface->fileList(); }
  SingleFileDiffView& fileView() {
    EXPECT_NE(surface->singleFileView(), nullptr);
    return *surface->singleFileView();
  }
  RowLayoutView& rows() { return fileView().diffText()->layoutView(); }

  void clickFile(const std::string& id) {
    auto rect = list().fileRowRect(id);
    ASSERT_TRUE(rect.has_value()) << id;
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rect->center());
    ASSERT_EQ(controller->selectedFilePath(), id);
    settle();
  }

  /// The point of a row side's gutter at x, in the layout view's viewport.
  QPoint gutterPoint(std::int64_t index, DiffSide side, double x) {
    rows().applyScrollRequest(DiffScrollRequest{Uuid::random(), index, DiffScrollAnchor::center});
    QApplication::processEvents();
    const AlignmentRowView* view = rows().lineViewAt(index, side);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return {};
    return QPoint(static_cast<int>(view->frame.left() + x),
                  static_cast<int>(view->frame.center().y() - rows().scrollOffset()));
  }

  std::int64_t rowOfNewLine(std::int64_t line) { return rows().items().itemIndexByNewLine.at(line); }

  /// The comment threads shown now.
  std::vector<DiffCommentThreadHost*> threads() {
    std::vector<DiffCommentThreadHost*> found;
    for (QWidget* child : rows().viewport()->findChildren<QWidget*>()) {
      if (auto* thread = dynamic_cast<DiffCommentThreadHost*>(child); thread != nullptr && thread->isVisibleTo(rows().viewport())) {
        found.push_back(thread);
      }
    }
    return found;
  }

  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  CommentsStore store;
  std::unique_ptr<Fixture> fixture;
  std::string featureOid;
  std::unique_ptr<RepoDetailController> controller;
  std::unique_ptr<DiffCommentsController> notes;
  std::unique_ptr<DiffSurfaceView> surface;
};

TEST_F(DiffTabTest, BrowsingCommentingAndJumpingThroughTheWholeTab) {
  const Comment warning = finding("src/app/main.cpp", 21, CommentSeverity::warning, "The new value is never read.",
                                  std::string("Unused value"));
  const Comment onLink = finding("lib/link", 1, CommentSeverity::error, "A link into the readme.");
  const auto release = git->gate("diff", featureOid);
  showSurface({warning, onLink});

  // Nothing loaded: "No Diff".
  EXPECT_EQ(surface->content(), DiffSurfaceContent::noDiff);
  EXPECT_EQ(surface->placeholder()->title(), "No Diff");
  EXPECT_EQ(surface->placeholder()->description(), "Choose Base and Head, then click Show diff.");
  picture("no-diff");

  // The first load runs: the progress indicator.
  bool loaded = false;
  controller->loadBranches([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isLoadingDiff(); }, 30000));
  EXPECT_EQ(surface->content(), DiffSurfaceContent::loading);
  picture("loading");
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded && controller->diff() != nullptr; }, 30000));

  // The file split: groups by folder, the first file shown unified with its finding.
  ASSERT_EQ(surface->content(), DiffSurfaceContent::fileSplit);
  std::vector<std::string> groupNames;
  for (const auto& group : list().groups()) groupNames.push_back(group.displayName);
  EXPECT_EQ(groupNames, (std::vector<std::string>{"assets", "docs", "lib", "src/app"}));
  EXPECT_EQ(list().summaryText(), "7 files changed");
  // The type change is two rows of one folder.
  ASSERT_EQ(list().groups()[2].files.size(), 2u);
  EXPECT_EQ(list().groups()[2].files[0].id, "lib/link");
  EXPECT_EQ(list().groups()[2].files[1].id, "lib/link#2");
  EXPECT_EQ(surface->split()->sidebar()->width(), static_cast<int>(DiffFileListView::defaultWidth));

  clickFile("src/app/main.cpp");
  EXPECT_EQ(fileView().pathText(), "src/app/main.cpp");
  EXPECT_EQ(fileView().countTexts(), (QStringList{"+3", "\u22122"}));
  EXPECT_EQ(fileView().viewMode(), DiffViewMode::unified);
  ASSERT_EQ(threads().size(), 1u) << "the finding's thread under line 21";
  EXPECT_EQ(threads()[0]->findingRows().size(), 1u);
  picture("unified");

  // Split: the choice is stored and the file shown side by side.
  DiffModeSwitch* modes = fileView().modeSwitch();
  ASSERT_NE(modes, nullptr);
  QTest::mouseClick(modes, Qt::LeftButton, {}, modes->segmentRect(DiffViewMode::sideBySide).center());
  EXPECT_EQ(surface->viewMode(), DiffViewMode::sideBySide);
  EXPECT_EQ(settings->stringValue(DiffSurfaceView::viewModeKey), "sideBySide");
  EXPECT_EQ(fileView().viewMode(), DiffViewMode::sideBySide);
  EXPECT_EQ(rows().mode(), DiffRenderMode::split);
  settle();
  picture("split");

  // A binary file: the placeholder, no counts, no switch.
  clickFile("assets/logo.png");
  ASSERT_NE(fileView().binaryPlaceholder(), nullptr);
  EXPECT_EQ(fileView().binaryPlaceholder()->captionText(), "Binary file changed");
  EXPECT_EQ(fileView().modeSwitch(), nullptr);
  EXPECT_TRUE(fileView().countTexts().isEmpty());
  picture("binary");

  // The halves of the type change: each shows only its own side, the finding only on the link.
  clickFile("lib/link");
  EXPECT_EQ(fileView().file().status, DiffFile::Status::removed);
  EXPECT_TRUE(threads().empty());
  clickFile("lib/link#2");
  EXPECT_EQ(fileView().file().status, DiffFile::Status::added);
  // (The Git service also lists git's "no newline at end of file" marker as a line numbered like the
  // link's one line, so the finding hangs under both rows.)
  EXPECT_FALSE(threads().empty());
  picture("type-change");

  // Back to the program, unified: a note through the "+" of line 30.
  QTest::mouseClick(fileView().modeSwitch(), Qt::LeftButton, {},
                    fileView().modeSwitch()->segmentRect(DiffViewMode::unified).center());
  clickFile("src/app/main.cpp");
  // A Shift-click selection of lines 28 to 30 first.
  QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, gutterPoint(rowOfNewLine(28), DiffSide::new_, 40));
  QTest::mouseClick(rows().viewport(), Qt::LeftButton, Qt::ShiftModifier, gutterPoint(rowOfNewLine(30), DiffSide::new_, 40));
  ASSERT_TRUE(notes->selection().has_value());
  EXPECT_EQ(notes->selection()->lines(), (LineRange{28, 30}));
  EXPECT_EQ(rows().selectedRowIndices().size(), 3u);
  QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, gutterPoint(rowOfNewLine(30), DiffSide::new_, 10));
  ComposerPopover* popover = fileView().composerPresenter().popover();
  ASSERT_NE(popover, nullptr);
  UserCommentComposerView* composer = popover->composer();
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->caption()->text(), QString::fromUtf8("Lines 28\u201330"));
  QTest::keyClicks(composer->textField(), "Name these values.");
  saveScreenshots(*popover, "DiffTab", "composer");
  QTest::mouseClick(composer->submitButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->comments().size() == 1; }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fileView().composerPresenter().popover() == nullptr; }, 30000));
  QApplication::processEvents();
  EXPECT_EQ(notes->comments()[0].line, 28);
  EXPECT_EQ(notes->comments()[0].lineEnd, 30);
  rows().applyScrollRequest(DiffScrollRequest{Uuid::random(), rowOfNewLine(30), DiffScrollAnchor::center});
  QApplication::processEvents();
  auto noteRows = [&] {
    std::vector<UserCommentRowView*> found;
    for (auto* thread : threads()) found.insert(found.end(), thread->noteRows().begin(), thread->noteRows().end());
    return found;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return noteRows().size() == 1; }, 30000));
  EXPECT_TRUE(noteRows()[0]->bodyLabel()->text().contains("Name these values."));
  picture("commented");

  // Edit it through the row's Edit action.
  noteRows()[0]->editAction()->trigger();
  ComposerPopover* edit = noteRows()[0]->editPopover();
  ASSERT_NE(edit, nullptr);
  edit->composer()->textField()->selectAll();
  QTest::keyClicks(edit->composer()->textField(), "Name these values better.");
  QTest::mouseClick(edit->composer()->submitButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->comments().size() == 1 && notes->comments()[0].body == "Name these values better."; }, 30000));
  QApplication::processEvents();
  rows().applyScrollRequest(DiffScrollRequest{Uuid::random(), rowOfNewLine(30), DiffScrollAnchor::center});
  ASSERT_TRUE(QTest::qWaitFor([&] { return noteRows().size() == 1 && noteRows()[0]->bodyLabel()->text().contains("Name these values better."); }, 30000));
  picture("edited");

  // Delete it.
  noteRows()[0]->deleteAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return notes->comments().empty(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return noteRows().empty(); }, 30000));
  picture("deleted");

  // A jump from elsewhere on the screen to line 50 of the program, while another file is shown.
  clickFile("docs/guide.md");
  surface->jumpTo("src/app/main.cpp", 50, DiffSide::new_);
  EXPECT_EQ(controller->selectedFilePath(), "src/app/main.cpp");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->pendingScrollTarget().has_value(); }, 30000));
  ASSERT_TRUE(surface->resolvedScrollRequest().has_value());
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto index = rowOfNewLine(50);
    const double top = rows().itemOffset(index) - rows().scrollOffset();
    return top > 0 && top < rows().viewport()->height();
  }, 30000));
  picture("jumped");

  // The smallest window: nothing overlaps.
  surface->resize(surface->minimumSizeHint().width(), 480);
  QApplication::processEvents();
  EXPECT_GE(fileView().width(), static_cast<int>(DiffSurfaceView::minimumContentWidth) - 1);
  EXPECT_GE(list().width(), static_cast<int>(DiffFileListView::minimumWidth));
  picture("minimum");
}

TEST_F(DiffTabTest, AStoredSplitChoiceOpensSideBySideAndAJumpToARemovedFileFinishes) {
  settings->setString(DiffSurfaceView::viewModeKey, "sideBySide");
  showSurface();
  loadDiff();
  ASSERT_EQ(surface->viewMode(), DiffViewMode::sideBySide);
  settle();
  // The old note file is removed: its head lines never load, the jump still lands on its old line.
  surface->jumpTo("docs/old_name.md", 3, DiffSide::old);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->pendingScrollTarget().has_value(); }, 30000));
  ASSERT_TRUE(surface->resolvedScrollRequest().has_value());
  EXPECT_EQ(surface->resolvedScrollRequest()->fileId, "docs/old_name.md");
  // A jump to the binary file ends at once, without a request.
  surface->jumpTo("assets/logo.png", 1, DiffSide::new_);
  EXPECT_FALSE(surface->pendingScrollTarget().has_value());
  EXPECT_EQ(surface->resolvedScrollRequest(), std::nullopt);
  // An unknown stored text opens unified.
  settings->setString(DiffSurfaceView::viewModeKey, "columns");
  DiffSurfaceView other(*controller, nullptr, {}, *settings);
  EXPECT_EQ(other.viewMode(), DiffViewMode::unified);
}

TEST_F(DiffTabTest, AnEmptyDiffSaysNoChangesAndAMissingSelectionAsksForAFile) {
  showSurface();
  loadDiff();
  controller->setSelectedFilePath(std::string("nowhere.txt"));
  EXPECT_EQ(surface->singleFileView(), nullptr);
  EXPECT_TRUE(surface->filePlaceholder()->isVisible());
  EXPECT_EQ(surface->filePlaceholder()->title(), "Select a File");
  picture("select-a-file");

  controller->setHeadSelection(std::string("main"));
  await([&](auto done) { controller->loadDiff(std::move(done)); });
  ASSERT_TRUE(controller->diff() != nullptr);
  EXPECT_TRUE(controller->diff()->files.empty());
  EXPECT_EQ(surface->content(), DiffSurfaceContent::noChanges);
  EXPECT_EQ(surface->placeholder()->title(), "No Changes");
  EXPECT_EQ(surface->placeholder()->symbol(), "equal.circle");
  picture("no-changes");
}

// Closing the diff with the composer open drops the composition while the view can still take it.
TEST_F(DiffTabTest, ClosingTheDiffWithTheComposerOpenDropsTheComposition) {
  showSurface();
  loadDiff();
  clickFile("src/app/main.cpp");
  settle();
  QTest::mouseClick(rows().viewport(), Qt::LeftButton, {}, gutterPoint(rowOfNewLine(30), DiffSide::new_, 10));
  ASSERT_NE(fileView().composerPresenter().popover(), nullptr);
  ASSERT_TRUE(notes->compose().has_value());
  surface.reset();
  EXPECT_FALSE(notes->compose().has_value());
}

TEST_F(DiffTabTest, AReloadedDiffThatChangesTheShownFileReadsAndColoursItAgain) {
  showSurface();
  loadDiff();
  clickFile("src/app/main.cpp");
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->highlightedByFile().contains("src/app/main.cpp"); }, 30000));

  // The branch moves on with a new change to the shown file; the reload drops its old lines.
  offMain([&] { fixture->repo.write("src/app/main.cpp", mainAfter() + "// reviewed\n").commit("third"); });
  await([&](auto done) { controller->loadDiff(std::move(done)); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->fileLinesSettled("src/app/main.cpp"); }, 30000))
      << "the shown file was not read again";
  const auto lines = controller->fileLineCache().find("src/app/main.cpp");
  ASSERT_NE(lines, controller->fileLineCache().end());
  ASSERT_NE(lines->second, nullptr);
  EXPECT_EQ(lines->second->back(), "// reviewed");
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller->highlightedByFile().contains("src/app/main.cpp"); }, 30000));
  EXPECT_EQ(fileView().countTexts(), (QStringList{"+4", "\u22122"}));
}

}  // namespace
}  // namespace quorvex::testing
