// The diff of one file in the Diff tab: a header bar (the path, its added and removed counts and the
// Unified / Split switch), a divider, and either the binary file placeholder or the diff text with
// the file's findings and notes under their lines, the line selection and the note composer.
//
// One view stands for one file in one mode: the surface makes a new one when either changes, so its
// comment runtime key, its rendered items and its initial scroll start afresh. `update` hands it the
// surface's current inputs; the items are rendered again only when the key of the one entry it keeps
// changes (mode, file, content version, notes version, findings signature, runtime key). The first
// render happens in `update`; later ones run on the computation pool and replace the rows shown when
// they arrive, unless a newer key was asked for meanwhile. Clicks in
// the gutter select lines in the comments controller; the "+" zone starts a note and opens the
// composer below the line. Without a comments controller there are no comment rows and clicks do
// nothing. Main thread only.
//
//   auto* view = new SingleFileDiffView(diff, file, DiffViewMode::unified, comments, appearance);
//   view->update(inputs);
//   connect(view, &SingleFileDiffView::viewModeRequested, surface, &DiffSurfaceView::setViewMode);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/HunkRefiner.h"
#include "CoreDomain/UserComment.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "FeaturesDiff/SingleFileDiffRules.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformFoundation/Cancellation.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex {

class BinaryFilePlaceholderRow;
class ComposerPopoverPresenter;
class DiffCommentsController;
class VirtualizedDiffView;

/// The two-segment switch between unified and side-by-side display.
class DiffModeSwitch : public QWidget {
  Q_OBJECT

 public:
  explicit DiffModeSwitch(DiffViewMode mode, QWidget* parent = nullptr);

  [[nodiscard]] DiffViewMode mode() const noexcept { return mode_; }
  /// The segment of a mode, in the switch's coordinates.
  [[nodiscard]] QRect segmentRect(DiffViewMode mode) const;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void modeClicked(quorvex::DiffViewMode mode);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  DiffViewMode mode_;
};

class SingleFileDiffView : public QWidget {
  Q_OBJECT

 public:
  /// What the surface hands the view on every evaluation.
  struct Inputs {
    /// The file's new-side lines; null or empty while not there.
    std::shared_ptr<const std::vector<std::string>> headLines;
    std::shared_ptr<const IntraLineLookup> intraLineLookup;
    std::shared_ptr<const HighlightedLineMap> syntaxByLine;
    std::int64_t diffContentVersion = 0;
    std::int64_t userCommentsVersion = 0;
    /// The file's findings, moved onto lines the diff can show.
    std::vector<Comment> aiComments;
    /// The notes on this file.
    std::vector<UserComment> userComments;
    /// The surface is about to scroll to a line of this file: no initial scroll.
    bool suppressInitialScroll = false;
    std::optional<DiffScrollRequest> scrollRequest;
  };

  /// `diff` holds `file` and is kept while the view lives; `comments` may be null.
  SingleFileDiffView(std::shared_ptr<const Diff> diff, const DiffFile& file, DiffViewMode mode,
                     DiffCommentsController* comments, Appearance appearance, QWidget* parent = nullptr);
  ~SingleFileDiffView() override;

  void update(const Inputs& inputs);
  /// The same file (same id and binary flag) from a reloaded diff.
  void rebind(std::shared_ptr<const Diff> diff, const DiffFile& file);
  void setAppearance(Appearance appearance);

  [[nodiscard]] const DiffFile& file() const noexcept { return *file_; }
  [[nodiscard]] DiffViewMode viewMode() const noexcept { return mode_; }
  [[nodiscard]] const DiffCommentsRuntimeKey& runtimeKey() const noexcept { return runtimeKey_; }
  /// The header's texts: the path and the counts ("+3", "−1"; none for a binary file).
  [[nodiscard]] QString pathText() const;
  [[nodiscard]] QStringList countTexts() const;
  /// Null for a binary file.
  [[nodiscard]] DiffModeSwitch* modeSwitch() const noexcept { return modeSwitch_; }
  /// Null for a binary file.
  [[nodiscard]] VirtualizedDiffView* diffText() const noexcept { return diffText_; }
  /// Null unless the file is binary.
  [[nodiscard]] BinaryFilePlaceholderRow* binaryPlaceholder() const noexcept { return binaryPlaceholder_; }
  [[nodiscard]] ComposerPopoverPresenter& composerPresenter() const noexcept { return *presenter_; }
  /// How often rendered items were shown (a diagnostic for tests).
  [[nodiscard]] int renderCount() const noexcept { return renderCount_; }
  /// A render runs in the background for the latest inputs.
  [[nodiscard]] bool renderPending() const noexcept { return pendingKey_.has_value(); }

 signals:
  /// The user chose a mode in the header's switch.
  void viewModeRequested(quorvex::DiffViewMode mode);

 private:
  void refreshText(std::optional<DiffRenderedItems> newItems, const std::optional<DiffScrollRequest>& request);
  void handleRowClick(std::int64_t index, DiffSide side, bool extend);
  void handleAddComment(std::int64_t index, DiffSide side, QWidget* rowView, QRect rect);
  [[nodiscard]] std::set<std::int64_t> currentSelectedRows() const;

  std::shared_ptr<const Diff> diff_;
  const DiffFile* file_;
  DiffViewMode mode_;
  QPointer<DiffCommentsController> comments_;
  DiffCommentsRuntimeKey runtimeKey_;
  Uuid initialScrollId_;
  std::optional<RenderedItemsKey> cacheKey_;
  std::optional<RenderedItemsKey> pendingKey_;
  CancelSource renderCancel_;
  int renderCount_ = 0;
  bool suppressInitialScroll_ = false;
  std::optional<DiffScrollRequest> scrollRequest_;
  bool headLinesEmpty_ = true;

  QWidget* header_ = nullptr;
  DiffModeSwitch* modeSwitch_ = nullptr;
  VirtualizedDiffView* diffText_ = nullptr;
  BinaryFilePlaceholderRow* binaryPlaceholder_ = nullptr;
  ComposerPopoverPresenter* presenter_ = nullptr;
};

}  // namespace quorvex
