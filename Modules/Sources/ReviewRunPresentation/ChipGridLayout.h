// The reviewer chips of a panel's banner in balanced rows, as many to a row (at most three) as fit
// whole at their preferred width (names and status drawn in full) in the width given: the chips of a
// row share its width; a narrower banner stacks them one to a row, down to their minimum width (names
// elided, whole on hover). Its height follows its width.
//
//   auto* grid = new ChipGridLayout(8);
//   for (auto* chip : chips) grid->addWidget(chip);
#pragma once

#include <QLayout>

#include <cstddef>
#include <vector>

namespace quorvex {

class ChipGridLayout : public QLayout {
 public:
  /// `spacing` lies between the chips of a row and between rows.
  explicit ChipGridLayout(int spacing, QWidget* parent = nullptr);
  ~ChipGridLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  /// Puts `replacement` where `old` stood; false when `old` is not laid out here.
  bool replace(QWidget* old, QWidget* replacement);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  /// The chips in each row at `width` (margins included).
  [[nodiscard]] std::vector<std::size_t> rowsAt(int width) const;
  /// The chips in each row of the last layout.
  [[nodiscard]] const std::vector<std::size_t>& rows() const noexcept { return rows_; }

 private:
  [[nodiscard]] int widestMinimum() const;
  [[nodiscard]] int widestPreferred() const;
  [[nodiscard]] int height(const std::vector<std::size_t>& rows) const;

  std::vector<QLayoutItem*> items_;
  int spacing_;
  std::vector<std::size_t> rows_;
};

}  // namespace quorvex
