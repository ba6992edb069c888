/*
 * Shows a controller's diff as a placeholder, a progress indicator, or a file list beside the
 * selected file. Changes of the controller, the notes, the findings, the mode or the jump target
 * lead to evaluate(), which reads the current state afresh and brings the widgets in line with it.
 * For a newly selected file it starts a chain that loads the lines, then the intra-line lookup,
 * then the highlighting. A jump target waits in pendingTarget_ until its file is selected and its
 * lines are settled; it then becomes resolved_, which evaluate() offers to the file view.
 */
#include "FeaturesDiff/DiffSurfaceView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/ResizableSplit.h"
#include "FeaturesDiff/ContentUnavailableView.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesDiff/DiffFileListRules.h"
#include "FeaturesDiff/DiffFileListView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesDiff/SingleFileDiffView.h"
#include "HighlightKit/HighlightTheme.h"
#include "PlatformFoundation/SettingsStore.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace quorvex {

namespace {

const HighlightTheme& themeFor(Appearance appearance) {
  return appearance == Appearance::dark ? HighlightTheme::dark() : HighlightTheme::light();
}

// Just the default width varies: the constructor passes the list's standard width, evaluate() the
// ideal width of the current groups.
SplitWidthLimits splitLimits(double defaultWidth) {
  return SplitWidthLimits{defaultWidth, DiffFileListView::minimumWidth, DiffFileListView::maximumWidth,
                          DiffSurfaceView::minimumContentWidth};
}

}  // namespace

DiffSurfaceView::DiffSurfaceView(RepoDetailController& controller, DiffCommentsController* comments,
                                 std::vector<Comment> reviewComments, SettingsStore& settings, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      comments_(comments),
      reviewComments_(std::move(reviewComments)),
      settings_(settings) {
  // A stored name that matches no mode falls back to unified.
  if (auto stored = settings_.stringValue(viewModeKey)) viewMode_ = diffViewModeNamed(*stored).value_or(DiffViewMode::unified);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  column->addWidget(pages_);

  placeholder_ = new ContentUnavailableView(QString(), "arrow.left.arrow.right", QString());
  progress_ = new ProgressIndicatorView;
  fileList_ = new DiffFileListView;
  pane_ = new QWidget;
  auto* paneColumn = new QVBoxLayout(pane_);
  paneColumn->setContentsMargins(0, 0, 0, 0);
  paneColumn->setSpacing(0);
  filePlaceholder_ = new ContentUnavailableView(QStringLiteral("Select a File"), "doc.text.magnifyingglass",
                                                QStringLiteral("Choose a file from the list to view its changes."));
  paneColumn->addWidget(filePlaceholder_);
  split_ = new ResizableSplit(settings_, fileListWidthKey, splitLimits(DiffFileListView::defaultWidth), fileList_, pane_);
  pages_->addWidget(placeholder_);
  pages_->addWidget(progress_);
  pages_->addWidget(split_);

  connect(fileList_, &DiffFileListView::fileClicked, this,
          [this](const QString& id) { controller_.setSelectedFilePath(id.toStdString()); });
  // Connected after the widgets exist, because evaluate() uses them. The evaluate() at the end
  // shows whatever the controller already holds.
  connect(&controller_, &RepoDetailController::changed, this, [this] { evaluate(); });
  connectComments();
  AppearanceSource::shared().follow(this, [this](Appearance) { appearanceChanged(); });
  evaluate();
}

DiffSurfaceView::~DiffSurfaceView() {
  // The file view closes an open composer as it goes, which changes the notes: this view no longer listens.
  disconnect(commentsConnection_);
}

QSize DiffSurfaceView::minimumSizeHint() const {
  // The list keeps its width when the window narrows: the window leaves the diff its minimum beside it.
  const double sidebar = content_ == DiffSurfaceContent::fileSplit ? split_->widths().preferredSidebarWidth()
                                                                   : DiffFileListView::minimumWidth;
  // Rounded up, so a fractional sum does not take a pixel from the diff's minimum.
  return QSize(static_cast<int>(std::ceil(sidebar + ResizableSplit::dividerThickness + minimumContentWidth)), 240);
}

void DiffSurfaceView::connectComments() {
  // Dropping the old connection first leaves at most one, and none when the controller is null.
  disconnect(commentsConnection_);
  if (comments_) commentsConnection_ = connect(comments_, &DiffCommentsController::changed, this, [this] { evaluate(); });
}

void DiffSurfaceView::setCommentsController(DiffCommentsController* comments) {
  if (comments == comments_) return;
  comments_ = comments;
  connectComments();
  // The file view holds its controller: make it again.
  fileViewIdentity_.reset();
  evaluate();
}

void DiffSurfaceView::setReviewComments(std::vector<Comment> reviewComments) {
  reviewComments_ = std::move(reviewComments);
  // The new version makes snappedFindings() recompute; forgetting the grouped diff makes
  // evaluate() hand the list its new findings although the diff is the same.
  ++reviewCommentsVersion_;
  groupedDiff_.reset();
  evaluate();
}

// The mode is part of the file view's identity, so evaluate() builds a new file view, and a
// request resolved for the other mode is no longer offered.
void DiffSurfaceView::setViewMode(DiffViewMode mode) {
  if (mode == viewMode_) return;
  viewMode_ = mode;
  settings_.setString(viewModeKey, diffViewModeName(mode));
  evaluate();
}

// Targets compare by id too, so a second jump to the same line still counts as new. The first
// evaluate() brings the file view up to date and may already resolve the target if the split has
// just appeared. targetChanged() then tries what is still pending, and the second evaluate()
// passes a resolved request on to the file view.
void DiffSurfaceView::setPendingScrollTarget(std::optional<DiffScrollTarget> target) {
  const std::optional<DiffScrollTarget> previous = pendingTarget_;
  if (target == previous) return;
  pendingTarget_ = std::move(target);
  emit pendingScrollTargetChanged();
  evaluate();
  if (content_ == DiffSurfaceContent::fileSplit) {
    targetChanged(previous, pendingTarget_);
    evaluate();
  }
}

void DiffSurfaceView::jumpTo(const std::string& path, std::int64_t line, DiffSide side) {
  // Selecting the file may signal a change at once. Evaluating then would show the file before the
  // jump is known, without suppressInitialScroll. The skipped pass is not lost: the target has a
  // fresh id, so setPendingScrollTarget() evaluates.
  deferEvaluation_ = true;
  controller_.selectFileForLocation(path, side);
  deferEvaluation_ = false;
  setPendingScrollTarget(DiffScrollTarget(path, line, side));
}

void DiffSurfaceView::evaluate() {
  if (deferEvaluation_) return;
  // Steps inside a pass can signal changes that call back into here. Such a call just asks for
  // another round, so passes never nest and the last round sees the latest state.
  if (evaluating_) {
    evaluateAgain_ = true;
    return;
  }
  evaluating_ = true;
  do {
    evaluateAgain_ = false;
    const std::shared_ptr<const Diff>& diff = controller_.diff();
    const DiffSurfaceContent content = surfaceContent(diff.get(), controller_.isLoadingDiff());
    // Has to be worked out before content_ is overwritten on the next line.
    const bool splitAppears = content == DiffSurfaceContent::fileSplit && content_ != DiffSurfaceContent::fileSplit;
    content_ = content;
    switch (content) {
      case DiffSurfaceContent::noDiff:
        placeholder_->setContent(QStringLiteral("No Diff"), "arrow.left.arrow.right",
                                 QStringLiteral("Choose Base and Head, then click Show diff."));
        pages_->setCurrentWidget(placeholder_);
        break;
      case DiffSurfaceContent::noChanges:
        placeholder_->setContent(QStringLiteral("No Changes"), "equal.circle",
                                 QStringLiteral("No changes between these refs."));
        pages_->setCurrentWidget(placeholder_);
        break;
      case DiffSurfaceContent::loading:
        pages_->setCurrentWidget(progress_);
        break;
      case DiffSurfaceContent::fileSplit:
        pages_->setCurrentWidget(split_);
        break;
    }
    if (content != DiffSurfaceContent::fileSplit) {
      // Without a split the file view goes, and prepareFile(nullptr) stops the steps of a
      // preparation still under way. Clearing linesLoaded_ keeps the next file's first pass from
      // counting as an arrival. The continue goes to the loop condition, so a requested round
      // still runs.
      showFileView(nullptr);
      prepareFile(nullptr);
      linesLoaded_.reset();
      continue;
    }

    // Compares the pointer, not the content. Holding the grouped diff also keeps its address from
    // being reused by a later one.
    if (diff != groupedDiff_) {
      groupedDiff_ = diff;
      auto groups = DiffFileGrouper::group(diff->files);
      split_->setLimits(splitLimits(DiffFileListView::idealWidth(groups)));
      updateGeometry();
      fileList_->setGroups(std::move(groups), findingsByFileId(*diff, reviewComments_));
    }
    fileList_->setSelection(controller_.selectedFilePath());

    const DiffFile* file = controller_.selectedFile();
    // The shown file's lines were dropped (a reloaded diff or a new head changed it): prepare it again.
    if (file != nullptr && preparedFileId_ == file->id && linesLoaded_.value_or(false) &&
        !controller_.fileLinesSettled(file->id)) {
      preparedFileId_.reset();
    }
    showFileView(file);
    prepareFile(file);

    const bool linesLoaded = file != nullptr && controller_.fileLinesSettled(file->id);
    // True just when a known false turns true; a first pass has no earlier value and does not
    // count. This is the moment a waiting jump can be tried again, and it comes before the inputs
    // are filled so that the request goes out in this same pass.
    const bool linesArrived = linesLoaded_.has_value() && !*linesLoaded_ && linesLoaded;
    linesLoaded_ = linesLoaded;
    if (splitAppears) {
      // The same target is passed twice, so its id is unchanged and a request already resolved is
      // kept.
      targetChanged(pendingTarget_, pendingTarget_);
    } else if (linesArrived) {
      resolvePendingTarget();
    }

    if (file == nullptr || singleFile_ == nullptr) continue;
    SingleFileDiffView::Inputs inputs;
    if (auto at = controller_.fileLineCache().find(file->id); at != controller_.fileLineCache().end()) {
      inputs.headLines = at->second;
    }
    if (auto at = controller_.intraLineByFile().find(file->id); at != controller_.intraLineByFile().end()) {
      inputs.intraLineLookup = at->second;
    }
    if (auto at = controller_.highlightedByFile().find(file->id); at != controller_.highlightedByFile().end()) {
      inputs.syntaxByLine = at->second;
    }
    inputs.diffContentVersion = controller_.renderVersion(file->id);
    inputs.userCommentsVersion = comments_ ? comments_->commentsVersion() : 0;
    inputs.aiComments = snappedFindings(*file);
    if (comments_) inputs.userComments = comments_->commentsOnFile(*diff, *file);
    // Set while a jump into this file is still pending; once resolved, the target is gone and
    // scrollRequest takes over.
    inputs.suppressInitialScroll =
        pendingTarget_ && locationIsOnFile(*diff, *file, pendingTarget_->filePath, pendingTarget_->side);
    inputs.scrollRequest = scrollRequestFor(resolved_, file->id, viewMode_);
    singleFile_->update(inputs);
  } while (evaluateAgain_);
  evaluating_ = false;
}

void DiffSurfaceView::showFileView(const DiffFile* file) {
  std::optional<std::string> identity;
  // File id and mode together decide whether the current view can stay: a change of either builds
  // a new one.
  if (file != nullptr) identity = file->id + "-" + std::string(diffViewModeName(viewMode_));
  if (identity == fileViewIdentity_) {
    // A reloaded diff holds new values of the same file: the view keeps its state and renders again
    // when the file's render version says its content changed.
    if (singleFile_ != nullptr && &singleFile_->file() != file) {
      // A file that turned from text to binary, or back, falls through and gets a new view under
      // the same identity.
      if (singleFile_->file().isBinary == file->isBinary) {
        singleFile_->rebind(controller_.diff(), *file);
        return;
      }
    } else {
      return;
    }
  }
  fileViewIdentity_ = identity;
  auto* paneColumn = static_cast<QVBoxLayout*>(pane_->layout());
  if (singleFile_ != nullptr) {
    paneColumn->removeWidget(singleFile_);
    singleFile_->hide();
    // Deleted later, not here: a mode change requested by this view arrives through its own
    // signal, so it may still be on the call stack.
    singleFile_->deleteLater();
    singleFile_ = nullptr;
  }
  filePlaceholder_->setVisible(file == nullptr);
  if (file == nullptr) return;
  singleFile_ = new SingleFileDiffView(controller_.diff(), *file, viewMode_, comments_.data(),
                                       AppearanceSource::shared().appearance(), pane_);
  connect(singleFile_, &SingleFileDiffView::viewModeRequested, this, &DiffSurfaceView::setViewMode);
  paneColumn->addWidget(singleFile_);
  singleFile_->show();
}

void DiffSurfaceView::prepareFile(const DiffFile* file) {
  std::optional<std::string> id;
  if (file != nullptr) id = file->id;
  if (id == preparedFileId_) return;
  preparedFileId_ = id;
  // Each change of file, also to none, raises the generation, and steps started for an earlier one
  // then stop at stillWanted(). Binary files leave after this line, so they too cancel the
  // previous file's chain.
  const std::uint64_t generation = ++prepareGeneration_;
  if (file == nullptr || file->isBinary) return;
  const HighlightTheme* theme = &themeFor(AppearanceSource::shared().appearance());
  // The callbacks can run after this widget is destroyed; the guarded pointer is then null and
  // stillWanted() returns false before self is used.
  QPointer<DiffSurfaceView> self(this);
  const std::string fileId = *id;
  // One step after another; a step not begun when another file is selected is not begun at all.
  auto stillWanted = [self, generation] { return self && self->prepareGeneration_ == generation; };
  controller_.ensureFileLines(fileId, [self, stillWanted, fileId, theme] {
    if (!stillWanted()) return;
    self->controller_.ensureIntraLineLookup(fileId, [self, stillWanted, fileId, theme] {
      if (!stillWanted()) return;
      self->controller_.highlightFile(fileId, *theme);
    });
  });
}

void DiffSurfaceView::appearanceChanged() {
  const Appearance appearance = AppearanceSource::shared().appearance();
  if (singleFile_ != nullptr) singleFile_->setAppearance(appearance);
  // The first call just records the appearance; highlights are redone when a later call brings a
  // different one.
  if (!appearanceSeen_) {
    appearanceSeen_ = appearance;
    return;
  }
  if (*appearanceSeen_ == appearance) return;
  appearanceSeen_ = appearance;
  // Drops the colours made with the old theme, then redoes the selected file. Other files get
  // theirs through prepareFile() when they are selected.
  controller_.resetHighlights();
  if (const DiffFile* file = controller_.selectedFile(); file != nullptr && !file->isBinary) {
    controller_.highlightFile(file->id, themeFor(appearance));
  }
}

const std::vector<Comment>& DiffSurfaceView::snappedFindings(const DiffFile& file) {
  const std::shared_ptr<const Diff>& diff = controller_.diff();
  // The cached result holds for one diff, one file and one version of the findings; a change in
  // any of them replaces it. The returned reference is valid until then.
  if (!snapped_ || snapped_->diff != diff || snapped_->fileId != file.id ||
      snapped_->reviewCommentsVersion != reviewCommentsVersion_) {
    snapped_ = SnappedFindings{diff, file.id, reviewCommentsVersion_, findingsOnFile(*diff, file, reviewComments_)};
  }
  return snapped_->findings;
}

DiffJumpInputs DiffSurfaceView::jumpInputs(const DiffFile* file) const {
  DiffJumpInputs inputs;
  inputs.diff = controller_.diff().get();
  inputs.selectedFileId = controller_.selectedFilePath();
  inputs.selectedFile = file;
  inputs.reviewComments = &reviewComments_;
  inputs.hasCommentsController = comments_ != nullptr;
  inputs.viewMode = viewMode_;
  if (file == nullptr) return inputs;
  inputs.linesLoaded = controller_.fileLinesSettled(file->id);
  // An entry can exist without lines. headLines then stays null, and resolveDiffJump renders with
  // an empty list.
  if (auto at = controller_.fileLineCache().find(file->id); at != controller_.fileLineCache().end() && at->second) {
    inputs.headLines = at->second.get();
  }
  if (auto at = controller_.intraLineByFile().find(file->id); at != controller_.intraLineByFile().end()) {
    inputs.intraLineLookup = at->second.get();
  }
  if (auto at = controller_.highlightedByFile().find(file->id); at != controller_.highlightedByFile().end()) {
    inputs.syntaxByLine = at->second.get();
  }
  return inputs;
}

void DiffSurfaceView::targetChanged(const std::optional<DiffScrollTarget>& previous,
                                    const std::optional<DiffScrollTarget>& now) {
  // A cleared target leaves resolved_ alone. That matters when evaluate() has just resolved the
  // target and cleared it: the request must survive until the file view gets it.
  if (!now) return;
  if (!previous || previous->id != now->id) resolved_.reset();
  resolvePendingTarget();
}

void DiffSurfaceView::resolvePendingTarget() {
  const DiffFile* file = controller_.selectedFile();
  std::vector<UserComment> notes;
  DiffJumpInputs inputs = jumpInputs(file);
  if (comments_ && file != nullptr && inputs.diff != nullptr) notes = comments_->commentsOnFile(*inputs.diff, *file);
  // Points at the local vector, which therefore has to live until resolveDiffJump returns.
  inputs.notesOnFile = &notes;
  const DiffJumpResolution resolution = resolveDiffJump(pendingTarget_, inputs);
  if (resolution.outcome != DiffJumpOutcome::finished) return;
  // The request outlives its target, as evaluate() reads it afterwards. It is kept until a target
  // with another id or a newer request replaces it.
  if (resolution.resolved) resolved_ = resolution.resolved;
  pendingTarget_.reset();
  emit pendingScrollTargetChanged();
}

}  // namespace quorvex
