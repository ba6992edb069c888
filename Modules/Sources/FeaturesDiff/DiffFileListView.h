// The Diff tab's file list: a summary line ("12 files changed", +added, −removed), then one section
// per folder with its header (a turned chevron and the folder) and one row per file (change badge,
// name, line counts, severity dots of its findings).
//
// One custom-painted scroll area: the rows have fixed heights, so their offsets are computed once per
// set of groups and a frame paints only the rows the viewport shows, whatever the number of files.
// A click on a row asks for that file (`fileClicked`); the list shows the selection it is given and,
// when the selection moves to a listed file, scrolls that row to the middle in 0.12 s. Main thread
// only.
//
//   auto* list = new DiffFileListView;
//   list->setGroups(DiffFileGrouper::group(diff.files), findingsByFileId(diff, findings));
//   connect(list, &DiffFileListView::fileClicked, [&](const QString& id) { select(id); });
#pragma once

#include "CoreDomain/Findings.h"
#include "FeaturesDiff/DiffFileListRules.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPropertyAnimation;

namespace quorvex {

class DiffFileListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr double minimumWidth = DiffFileListWidths::minimum;
  static constexpr double defaultWidth = DiffFileListWidths::standard;
  static constexpr double maximumWidth = DiffFileListWidths::maximum;
  static constexpr double fileRowHeight = 30;
  static constexpr double groupHeaderHeight = 22;

  explicit DiffFileListView(QWidget* parent = nullptr);
  ~DiffFileListView() override;

  /// The preferred width for these groups: the widest file name in the row font plus 180.
  [[nodiscard]] static double idealWidth(const std::vector<DiffFileGroup>& groups);

  /// The groups to show and the findings of each file by file id.
  void setGroups(std::vector<DiffFileGroup> groups,
                 std::unordered_map<std::string, std::vector<Comment>> findingsByFile = {});
  [[nodiscard]] const std::vector<DiffFileGroup>& groups() const noexcept { return groups_; }

  /// The selected file's id; none selects no row. A change to a listed file scrolls to it.
  void setSelection(std::optional<std::string> fileId);
  [[nodiscard]] const std::optional<std::string>& selection() const noexcept { return selection_; }

  /// The summary line's text.
  [[nodiscard]] QString summaryText() const;
  /// The row of a file in viewport coordinates, or none when no row carries the id.
  [[nodiscard]] std::optional<QRect> fileRowRect(std::string_view fileId) const;
  /// The ids of the rows the viewport shows now.
  [[nodiscard]] std::vector<std::string> visibleFileIds() const;
  /// The document height of all rows.
  [[nodiscard]] double contentHeight() const noexcept { return contentHeight_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  /// The user clicked the row of this file.
  void fileClicked(const QString& fileId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Row {
    enum class Kind { summary, group, file };
    Kind kind = Kind::file;
    std::size_t group = 0;
    std::size_t file = 0;
    double top = 0;
    double height = 0;
  };

  void rebuildRows();
  void updateScrollRange();
  void scrollToCentre(std::size_t rowIndex);
  [[nodiscard]] std::optional<std::size_t> rowOfFile(std::string_view fileId) const;
  [[nodiscard]] std::size_t firstRowBelow(double y) const;
  [[nodiscard]] QRectF rowRect(const Row& row) const;
  [[nodiscard]] double offset() const;

  void paintSummary(QPainter& painter, const QRectF& rect) const;
  void paintGroupHeader(QPainter& painter, const QRectF& rect, const DiffFileGroup& group) const;
  void paintFileRow(QPainter& painter, const QRectF& rect, const DiffFileListEntry& file) const;

  std::vector<DiffFileGroup> groups_;
  std::unordered_map<std::string, std::vector<Comment>> findingsByFile_;
  DiffFileListSummary summary_;
  std::optional<std::string> selection_;
  std::unordered_map<std::string, std::size_t> rowByFileId_;
  std::vector<Row> rows_;
  double contentHeight_ = 0;
  QPointer<QPropertyAnimation> scrollAnimation_;
};

}  // namespace quorvex
