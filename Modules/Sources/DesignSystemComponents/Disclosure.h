// The pieces of a drawer that opens below its header: the header button and the 0.15 s motion that
// turns its chevron and opens or closes the band under it.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

namespace quorvex {

/// A plain button whose whole area, the empty space of its layout included, takes the click. It draws
/// nothing itself; its layout holds the chevron and the title.
class DisclosureHeader : public QAbstractButton {
 public:
  explicit DisclosureHeader(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// Runs the disclosure motion, ease-in-out over 0.15 s, owned by `owner`: `turn` receives the open
/// fraction (0 closed, 1 open) on every frame, and `band`, when there is one, is as tall as that
/// fraction of `fullHeight`. At the end an opened band keeps `fullHeight`; a closed band is hidden and
/// deleted.
QVariantAnimation* runDisclosure(QObject* owner, bool opening, QPointer<QWidget> band, int fullHeight,
                                 std::function<void(double)> turn);

}  // namespace quorvex
