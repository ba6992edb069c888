// The single-file view's diff text: one RowLayoutView (the virtualised rows with their minimap strip)
// kept in step with the view's inputs, and scroll requests carried out once per request id.
//
// `DiffScrollRequestCoordinator` holds the request waiting for the layout view to be ready: a request
// handed in again with the id last carried out does nothing, one with a new id replaces the waiting
// one, none drops it; it is tried after every hand-in, layout pass and readiness change until the
// layout view scrolls. `CommentThreadHostingView` hosts one comment thread in a comment row and
// answers its height at a column width.
//
// Main thread only.
//
//   auto* text = new VirtualizedDiffView(appearance);
//   text->commentThreadHost = [&](const DiffCommentAttachmentPayload& p) { return makeThread(p); };
//   text->update(std::move(items), DiffRenderMode::split, selectedRows, request);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "PlatformDiffText/CommentRowView.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformFoundation/Uuid.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace quorvex {

class RowLayoutView;

class DiffScrollRequestCoordinator {
 public:
  /// Carries a request out; false when the view is not ready for it (it then stays waiting).
  using Apply = std::function<bool(const DiffScrollRequest&)>;

  /// A request from the view's inputs: none drops the waiting one; the id last carried out is
  /// ignored; a new id replaces the waiting request. Then tries the waiting request.
  void take(const std::optional<DiffScrollRequest>& request, const Apply& apply);
  /// Tries the waiting request; once it scrolled, it is done and `onApplied` hears its id.
  void applyPending(const Apply& apply);

  [[nodiscard]] const std::optional<DiffScrollRequest>& pending() const noexcept { return pending_; }
  [[nodiscard]] const std::optional<Uuid>& lastAppliedId() const noexcept { return lastAppliedId_; }

  /// Told the id of each request carried out. Default: nothing.
  std::function<void(const Uuid&)> onApplied;

 private:
  std::optional<DiffScrollRequest> pending_;
  std::optional<Uuid> lastAppliedId_;
};

/// The container of one comment thread inside a comment row.
class CommentThreadHostingView : public QWidget, public CommentRowMeasuringView {
 public:
  /// Takes ownership of `content`.
  explicit CommentThreadHostingView(QWidget* content, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* content() const noexcept { return content_; }
  /// 0 for a width of 0 or less or not a number; otherwise the thread's height at that width, rounded
  /// up to a whole point.
  [[nodiscard]] double measureHeight(double width) const override;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  /// Passes a new layout request of the thread on to the comment row, which measures again.
  bool event(QEvent* event) override;

 private:
  QWidget* content_;
};

class VirtualizedDiffView : public QWidget {
 public:
  using AddCommentHandler = std::function<void(std::int64_t itemIndex, DiffSide side, QWidget* rowView, QRect anchor)>;
  using RowClickHandler = std::function<void(std::int64_t itemIndex, DiffSide side, bool shiftHeld)>;
  using ThreadHost = std::function<QWidget*(const DiffCommentAttachmentPayload&)>;

  VirtualizedDiffView(DiffRenderMode mode, Appearance appearance, QWidget* parent = nullptr);
  ~VirtualizedDiffView() override;

  /// Brings the layout view up to date: selected rows, mode, new items when given (none keeps the
  /// shown ones; each setter does work only on a change), minimap colours, then the scroll request.
  void update(std::optional<DiffRenderedItems> items, DiffRenderMode mode, std::set<std::int64_t> selectedRows,
              const std::optional<DiffScrollRequest>& scrollRequest);
  /// The items shown.
  [[nodiscard]] const DiffRenderedItems& items() const noexcept;
  void setAppearance(Appearance appearance);

  [[nodiscard]] RowLayoutView& layoutView() const noexcept { return *layout_; }
  [[nodiscard]] const DiffScrollRequestCoordinator& coordinator() const noexcept { return coordinator_; }

  /// Default: nothing.
  AddCommentHandler onAddComment;
  /// Default: nothing.
  RowClickHandler onRowClick;
  /// Builds the thread widget of a comment row. Default: an empty widget.
  ThreadHost commentThreadHost;
  /// Told the id of every scroll request carried out. Default: nothing.
  std::function<void(const Uuid&)> onScrollRequestApplied;

 private:
  void applyPendingScrollRequest();

  RowLayoutView* layout_;
  DiffScrollRequestCoordinator coordinator_;
};

}  // namespace quorvex
