// A segmented picker: one exclusive, checkable segment per choice on a muted track, the chosen one
// filled in the accent colour with white text so it reads as selected in light and dark. Clicking a
// segment checks it and emits `chosen` with its index; `setCurrentIndex` checks one without a signal.
//
//   auto* picker = new SegmentedPicker({"Internet Hosted", "Locally Hosted"});
//   connect(picker, &SegmentedPicker::chosen, this, [](int index) { ... });
#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <vector>

class QButtonGroup;

namespace quorvex {

class SegmentedPicker : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

  [[nodiscard]] int currentIndex() const;
  void setCurrentIndex(int index);
  [[nodiscard]] QAbstractButton* segment(int index) const;

 signals:
  void chosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QButtonGroup* group_;
  std::vector<QAbstractButton*> segments_;
};

}  // namespace quorvex
