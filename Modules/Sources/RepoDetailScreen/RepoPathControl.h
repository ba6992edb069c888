// The breadcrumb bar of the repository screens: `RepoPathControl` lays out its crumbs (symbol and title,
// separated by chevrons), a flexible space of at least 12 and an accessory of the screen that shows it;
// `RepoPathStrip` is the bar's frame (24 high, padded 12 × 4, on the palette's surface) and
// `RepoPathButton` the 22 × 22 symbol button screens put in the accessory. The bar decides neither the
// crumbs nor what a selection does: a crumb whose item has a selection reports it to `onSelect`, once
// per click, on the main thread; a crumb without one does not react to clicks.
//
// Widgets on the main thread; colours are the given palette's (by default the standard one), resolved
// at paint time, so they follow the shared appearance.
//
//   auto* control = new RepoPathControl(items, [&](const RepoPathSelection& s) { open(s); },
//                                       [] { return new RepoPathButton("arrow.up.to.line", help, label); });
//   auto* bar = new RepoPathStrip(control);
//   control->setItems(newItems);   // the screen's state moved on
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "DesignSystemTokens/Palette.h"
#include "RepoDetailScreen/RepoPathItem.h"

class QHBoxLayout;

namespace quorvex {

/// One crumb: the symbol in a 16 × 16 frame and the title in 13 pt, both textSecondary, 6 apart, padded
/// 4 left and right, 22 high; a title longer than the space is cut in the middle. The whole rectangle
/// takes clicks when the item has a selection; without one, clicks pass through. The title is the
/// tooltip and the accessible name.
class RepoPathCrumb : public QAbstractButton {
  Q_OBJECT

 public:
  RepoPathCrumb(RepoPathItem item, const Palette& palette, QWidget* parent = nullptr);

  [[nodiscard]] const RepoPathItem& item() const noexcept { return item_; }
  [[nodiscard]] bool isInteractive() const noexcept { return item_.selection.has_value(); }
  /// The title as drawn at the current width.
  [[nodiscard]] QString shownTitle() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override;

 private:
  [[nodiscard]] double titleWidth() const;

  RepoPathItem item_;
  Palette palette_;
};

/// A 22 × 22 plain symbol button: the symbol in 11 pt semibold, textSecondary while the button has a
/// target and textQuaternary without one (the target decides the colour, the enabled state the clicks);
/// the whole square takes clicks; never takes focus. Has a target from the start.
class RepoPathButton : public QAbstractButton {
  Q_OBJECT

 public:
  RepoPathButton(std::string systemImage, const QString& help, const QString& accessibleName,
                 const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  [[nodiscard]] const std::string& systemImage() const noexcept { return systemImage_; }
  [[nodiscard]] bool hasTarget() const noexcept { return hasTarget_; }
  void setHasTarget(bool hasTarget);

  [[nodiscard]] QSize sizeHint() const override { return {22, 22}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  std::string systemImage_;
  Palette palette_;
  bool hasTarget_ = true;
};

class RepoPathControl : public QWidget {
  Q_OBJECT

 public:
  using OnSelect = std::function<void(const RepoPathSelection&)>;
  /// Builds the accessory; run once, by the constructor. May return null for none.
  using AccessoryBuilder = std::function<QWidget*()>;

  RepoPathControl(std::vector<RepoPathItem> items, OnSelect onSelect, const AccessoryBuilder& accessory,
                  const Palette& palette = Palette::standard(), QWidget* parent = nullptr);
  /// Without an accessory.
  RepoPathControl(std::vector<RepoPathItem> items, OnSelect onSelect, const Palette& palette = Palette::standard(),
                  QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<RepoPathItem>& items() const noexcept { return items_; }
  /// Shows other crumbs; nothing happens when they equal the shown ones.
  void setItems(std::vector<RepoPathItem> items);

  /// The accessory the builder made, or null.
  [[nodiscard]] QWidget* accessory() const noexcept { return accessory_; }
  /// The crumbs in item order.
  [[nodiscard]] std::vector<RepoPathCrumb*> crumbs() const;
  /// The chevrons between the crumbs.
  [[nodiscard]] int separatorCount() const;

 private:
  void rebuildCrumbs();

  std::vector<RepoPathItem> items_;
  OnSelect onSelect_;
  Palette palette_;
  QWidget* crumbRow_ = nullptr;
  QHBoxLayout* crumbLayout_ = nullptr;
  QWidget* accessory_ = nullptr;
};

/// The bar's frame around a control: the control 24 high and as wide as the bar, padded 12 left and
/// right and 4 above and below, on the palette's surface.
class RepoPathStrip : public QWidget {
  Q_OBJECT

 public:
  explicit RepoPathStrip(QWidget* control, const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  [[nodiscard]] QWidget* control() const noexcept { return control_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* control_;
  Palette palette_;
};

}  // namespace quorvex
