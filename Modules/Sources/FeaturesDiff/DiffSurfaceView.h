// The root of a repository's Diff tab: "No Diff" before anything is loaded, a progress indicator while
// the first diff loads, "No Changes" for a diff without files, else the file list and the selected
// file side by side in a resizable split whose list width is remembered.
//
// It draws the diff controller and the comments controller and evaluates again whenever either
// changes. For the selected file it asks the controller, one after another, for the file's lines, its
// intra-line ranges and its colours (in the theme of the appearance at that moment), and re-colours
// the file when the appearance changes. The Unified / Split choice is kept in the settings store.
// A jump (`jumpTo`, or a pending target set by the screen) waits until its file is selected and its
// lines are settled (cached, or their read failed or was skipped: a removed or unreadable file shows
// no head lines; a binary file's jump ends at once), then becomes one scroll request for the file in
// the current mode, and the target is cleared. Files are identified by id; a jump's path and side
// name the half of a type change it is on. Main thread only.
//
//   DiffSurfaceView surface(controller, &notes, review.comments, settings);
//   surface.jumpTo("src/a.cpp", 42, DiffSide::new_);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "FeaturesDiff/DiffSurfaceRules.h"
#include "FeaturesDiff/SingleFileDiffRules.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStackedWidget;

namespace quorvex {

class ContentUnavailableView;
class DiffCommentsController;
class DiffFileListView;
class ProgressIndicatorView;
class RepoDetailController;
class ResizableSplit;
class SettingsStore;
class SingleFileDiffView;

class DiffSurfaceView : public QWidget {
  Q_OBJECT

 public:
  using DiffViewMode = quorvex::DiffViewMode;

  static constexpr const char* viewModeKey = "repoDetail.viewMode";
  static constexpr const char* fileListWidthKey = "RepoDetailView.diffFileListWidth.v3";
  static constexpr double minimumContentWidth = 400;

  /// `comments` may be null; the controllers and the store must outlive the surface.
  DiffSurfaceView(RepoDetailController& controller, DiffCommentsController* comments,
                  std::vector<Comment> reviewComments, SettingsStore& settings, QWidget* parent = nullptr);
  ~DiffSurfaceView() override;

  /// The notes of the refs now shown (null without refs); the shown file view is made again.
  void setCommentsController(DiffCommentsController* comments);
  /// The AI findings shown in the diff, in order.
  void setReviewComments(std::vector<Comment> reviewComments);

  /// The screen's jump, acted on once its file is selected; cleared here once handled.
  void setPendingScrollTarget(std::optional<DiffScrollTarget> target);
  [[nodiscard]] const std::optional<DiffScrollTarget>& pendingScrollTarget() const noexcept { return pendingTarget_; }
  /// Selects the file a path and side are on and sets a new target there, in one step.
  void jumpTo(const std::string& path, std::int64_t line, DiffSide side);
  [[nodiscard]] const std::optional<ResolvedScrollRequest>& resolvedScrollRequest() const noexcept { return resolved_; }

  [[nodiscard]] DiffViewMode viewMode() const noexcept { return viewMode_; }
  /// Stores the mode and shows the file in it.
  void setViewMode(DiffViewMode mode);

  [[nodiscard]] DiffSurfaceContent content() const noexcept { return content_; }
  /// The placeholder shown for "No Diff", "No Changes" and "Select a File".
  [[nodiscard]] ContentUnavailableView* placeholder() const noexcept { return placeholder_; }
  [[nodiscard]] ContentUnavailableView* filePlaceholder() const noexcept { return filePlaceholder_; }
  [[nodiscard]] DiffFileListView* fileList() const noexcept { return fileList_; }
  [[nodiscard]] ResizableSplit* split() const noexcept { return split_; }
  /// The view of the selected file; null without one.
  [[nodiscard]] SingleFileDiffView* singleFileView() const noexcept { return singleFile_; }

  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  /// The pending target was set or cleared.
  void pendingScrollTargetChanged();

 private:
  void evaluate();
  void showFileView(const DiffFile* file);
  void prepareFile(const DiffFile* file);
  void targetChanged(const std::optional<DiffScrollTarget>& previous, const std::optional<DiffScrollTarget>& now);
  void resolvePendingTarget();
  void appearanceChanged();
  [[nodiscard]] DiffJumpInputs jumpInputs(const DiffFile* file) const;
  [[nodiscard]] const std::vector<Comment>& snappedFindings(const DiffFile& file);
  void connectComments();

  RepoDetailController& controller_;
  QPointer<DiffCommentsController> comments_;
  std::vector<Comment> reviewComments_;
  std::uint64_t reviewCommentsVersion_ = 0;
  SettingsStore& settings_;
  DiffViewMode viewMode_ = DiffViewMode::unified;

  std::optional<DiffScrollTarget> pendingTarget_;
  std::optional<ResolvedScrollRequest> resolved_;

  QStackedWidget* pages_ = nullptr;
  ContentUnavailableView* placeholder_ = nullptr;
  ProgressIndicatorView* progress_ = nullptr;
  ResizableSplit* split_ = nullptr;
  DiffFileListView* fileList_ = nullptr;
  QWidget* pane_ = nullptr;
  ContentUnavailableView* filePlaceholder_ = nullptr;
  SingleFileDiffView* singleFile_ = nullptr;
  QMetaObject::Connection commentsConnection_;

  DiffSurfaceContent content_ = DiffSurfaceContent::noDiff;
  std::shared_ptr<const Diff> groupedDiff_;
  std::optional<std::string> fileViewIdentity_;
  std::optional<std::string> preparedFileId_;
  std::uint64_t prepareGeneration_ = 0;
  /// The lines-settled flag of the selected file at the last evaluation of the split.
  std::optional<bool> linesLoaded_;
  bool evaluating_ = false;
  bool evaluateAgain_ = false;
  bool deferEvaluation_ = false;
  /// The appearance the shown colours were made for.
  std::optional<Appearance> appearanceSeen_;

  struct SnappedFindings {
    std::shared_ptr<const Diff> diff;
    std::string fileId;
    std::uint64_t reviewCommentsVersion = 0;
    std::vector<Comment> findings;
  };
  std::optional<SnappedFindings> snapped_;
};

}  // namespace quorvex
