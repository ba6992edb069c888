/*
 * Shows the diff controller's branch selections, mode and load state, and sends the user's choices
 * back to it. The bar holds no selection of its own: clicks and menu choices call the controller's
 * setters, and its changed signal runs refresh(), which reads each value again and updates the
 * widgets. Labels, widths and counts come from the BranchPicker rules. The two menu buttons and
 * the mode picker paint themselves, while the branch menu is built anew at each opening.
 */
#include "RepoDetailScreen/LegacyBranchPickerBar.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesAgentReview/AgentViewParts.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesRepos/BranchNodeMenuItem.h"
#include "FeaturesRepos/BranchTree.h"
#include "RepoDetailScreen/BranchPickerRules.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <cmath>
#include <utility>

namespace quorvex {
namespace branch_picker {
namespace {

constexpr double padding = 8;
constexpr double gap = 4;
constexpr double symbolPoints = 11;
// Shared by the menu buttons and the mode picker, so they stand equally high in the row.
constexpr int controlHeight = 24;

// Measuring and painting both use this font; with different fonts the size hint would not fit the
// drawn text.
QFont labelFont() { return font(Typography::size13()); }

}  // namespace

/// A menu's button: "<label>: <branch>" and, for a branch in a linked worktree, the worktree's symbol
/// and folder (cut in the middle when short of room), then the menu indicator.
class BranchMenuButton : public QAbstractButton {
 public:
  explicit BranchMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Colours are asked for in paintEvent, so a repaint is enough to follow a change of
    // appearance.
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

  void setLabel(BranchPicker::MenuLabel label) {
    // refresh() sets the labels on each change of the controller; an equal label then costs no
    // layout or repaint.
    if (label == label_) return;
    label_ = std::move(label);
    setText(label_.text);
    setAccessibleName(label_.text);
    // A longer text does not widen the button past this limit; paintEvent shortens it instead.
    setMaximumWidth(label_.maximumWidth);
    updateGeometry();
    update();
  }
  [[nodiscard]] const BranchPicker::MenuLabel& label() const noexcept { return label_; }

  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetricsF metrics(labelFont());
    // Matches paintEvent: padding, text, gap, indicator, padding. The worktree part adds a gap,
    // its symbol, another gap and the folder.
    double width = padding + metrics.horizontalAdvance(label_.text) + gap + symbolSide(9) + padding;
    if (label_.worktree) width += gap + symbolSide(symbolPoints) + gap + metrics.horizontalAdvance(*label_.worktree);
    return QSize(static_cast<int>(std::ceil(width)), controlHeight);
  }
  // Lets a crowded row squeeze the button below its size hint, down to 80, with the texts elided.
  [[nodiscard]] QSize minimumSizeHint() const override { return QSize(80, controlHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward puts the one-pixel outline on pixel centres, where it stays sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(inkOf(hasFocus() ? Palette::Role::accent : Palette::Role::border), 1));
    painter.setBrush(inkOf(isDown() ? Palette::Role::surfaceMuted : Palette::Role::cardBackground));
    painter.drawRoundedRect(box, 6, 6);

    const QFontMetricsF metrics(labelFont());
    const double indicator = symbolSide(9);
    // The right limit for text and worktree, which keeps the indicator free. At a width of 240 it
    // lies at 228 less the indicator's side.
    const double right = width() - padding - indicator - gap;
    double x = padding;
    painter.setFont(labelFont());
    painter.setPen(inkOf(Palette::Role::textPrimary));
    // The branch text takes its room first; the worktree gets what is left.
    const double textWidth = std::min(metrics.horizontalAdvance(label_.text), right - x);
    painter.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(label_.text, Qt::ElideRight, textWidth));
    x += textWidth;
    // The worktree is dropped when not even its symbol fits after the gap.
    if (label_.worktree && right - x > gap + symbolSide(symbolPoints)) {
      x += gap;
      const double side = symbolSide(symbolPoints);
      paintSymbol(painter, QRectF(x, (height() - side) / 2, side, side), "arrow.up.right.square.fill",
                  inkOf(Palette::Role::textSecondary));
      x += side + gap;
      painter.setPen(inkOf(Palette::Role::textSecondary));
      // The second gap may use up the last of the room, so the width is kept from going negative.
      const double room = std::max(0.0, right - x);
      painter.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(*label_.worktree, Qt::ElideMiddle, room));
    }
    paintSymbol(painter, QRectF(width() - padding - indicator, (height() - indicator) / 2, indicator, indicator),
                "chevron.down", inkOf(Palette::Role::textSecondary), FontWeight::semibold);
  }

 private:
  BranchPicker::MenuLabel label_;
};

/// A segmented control of two options; the chosen one is raised on `surface`.
class ModePicker : public QWidget {
 public:
  // One option of the picker. It paints only its text and, when checked, the raised box; the track
  // behind both comes from ModePicker.
  class Segment : public QAbstractButton {
   public:
    Segment(const QString& text, QWidget* parent) : QAbstractButton(parent) {
      setText(text);
      setCheckable(true);
      setFont(quorvex::font(Typography::size12().withWeight(FontWeight::medium)));
      setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
    }

    [[nodiscard]] QSize sizeHint() const override { return QSize(100, controlHeight); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      if (isChecked()) {
        // The inset leaves a rim of the track visible around the raised box.
        const QRectF box = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        painter.setPen(QPen(inkOf(Palette::Role::border), 1));
        painter.setBrush(inkOf(Palette::Role::cardBackground));
        painter.drawRoundedRect(box, 4, 4);
      }
      painter.setPen(inkOf(isChecked() ? Palette::Role::textPrimary : Palette::Role::textSecondary));
      painter.setFont(font());
      painter.drawText(rect(), Qt::AlignCenter, text());
    }
  };

  explicit ModePicker(QWidget* parent) : QWidget(parent) {
    // Equal stretch factors split the 200 into two segments of 100.
    setFixedSize(200, controlHeight);
    setAccessibleName(LegacyBranchPickerBar::tr("Mode"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    branch = new Segment(LegacyBranchPickerBar::tr("Branch"), this);
    branch->setObjectName(QStringLiteral("modeBranch"));
    workingTree = new Segment(LegacyBranchPickerBar::tr("Working tree"), this);
    workingTree->setObjectName(QStringLiteral("modeWorkingTree"));
    auto* group = new QButtonGroup(this);
    // Checking one segment unchecks the other, and a click on the checked one leaves it checked.
    group->setExclusive(true);
    group->addButton(branch);
    group->addButton(workingTree);
    row->addWidget(branch, 1);
    row->addWidget(workingTree, 1);
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

  // Open to the bar, which connects the clicks and sets the check marks.
  Segment* branch = nullptr;
  Segment* workingTree = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(inkOf(Palette::Role::border), 1));
    painter.setBrush(inkOf(Palette::Role::surfaceMuted));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

}  // namespace branch_picker

using namespace branch_picker;

// Builds the row once, then lets refresh() fill it. The controller is kept by reference, so it
// must outlive the bar.
LegacyBranchPickerBar::LegacyBranchPickerBar(RepoDetailController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);

  base_ = new BranchMenuButton(this);
  base_->setObjectName(QStringLiteral("baseMenu"));
  connect(base_, &QAbstractButton::clicked, this, [this] { openBranchMenu(base_, true); });
  row->addWidget(base_, 0, Qt::AlignVCenter);

  head_ = new BranchMenuButton(this);
  head_->setObjectName(QStringLiteral("headMenu"));
  connect(head_, &QAbstractButton::clicked, this, [this] { openBranchMenu(head_, false); });
  row->addWidget(head_, 0, Qt::AlignVCenter);

  // Stands next to the head menu in the row; refresh() shows one of the two, and the layout gives
  // the hidden one no space.
  headLabel_ = new QWidget(this);
  headLabel_->setObjectName(QStringLiteral("workingTreeHead"));
  auto* headRow = new QHBoxLayout(headLabel_);
  headRow->setContentsMargins(4, 0, 4, 0);
  headRow->setSpacing(6);
  headRow->addWidget(makeLabel(tr("Head: working tree"), Typography::size11(), Palette::Role::textSecondary, headLabel_));
  // Digits of equal width: the code face.
  added_ = makeLabel(QString(), Typography::code(11), Palette::Role::additionInk, headLabel_);
  added_->setObjectName(QStringLiteral("addedCount"));
  removed_ = makeLabel(QString(), Typography::code(11), Palette::Role::removalInk, headLabel_);
  removed_->setObjectName(QStringLiteral("removedCount"));
  headRow->addWidget(added_);
  headRow->addWidget(removed_);
  row->addWidget(headLabel_, 0, Qt::AlignVCenter);

  mode_ = new ModePicker(this);
  mode_->setObjectName(QStringLiteral("modePicker"));
  // Listens to clicked, which setChecked() does not emit, so the check marks set in refresh() do
  // not call back into the controller.
  connect(mode_->branch, &QAbstractButton::clicked, this,
          [this] { controller_.setDiffMode(RepoDetailController::DiffMode::branchToBranch); });
  connect(mode_->workingTree, &QAbstractButton::clicked, this,
          [this] { controller_.setDiffMode(RepoDetailController::DiffMode::workingTree); });
  row->addWidget(mode_, 0, Qt::AlignVCenter);

  showDiff_ = new QPushButton(tr("Show diff"), this);
  showDiff_->setObjectName(QStringLiteral("showDiff"));
  // Qt lets a default button answer Enter only within a dialog; the shortcuts below cover other
  // windows.
  showDiff_->setDefault(true);
  connect(showDiff_, &QPushButton::clicked, this, &LegacyBranchPickerBar::showDiff);
  row->addWidget(showDiff_, 0, Qt::AlignVCenter);

  // The window's default action.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      // The shortcut belongs to the bar, not the button, so the button's state has to be asked for
      // here.
      if (showDiff_->isEnabled() && showDiff_->isVisible()) showDiff_->click();
    });
  }

  connect(&controller_, &RepoDetailController::changed, this, &LegacyBranchPickerBar::refresh);
  // The first fill; from then on the changed signal does it.
  refresh();
}

QAbstractButton* LegacyBranchPickerBar::baseMenuButton() const { return base_; }
QAbstractButton* LegacyBranchPickerBar::headMenuButton() const { return head_; }
QAbstractButton* LegacyBranchPickerBar::branchModeButton() const { return mode_->branch; }
QAbstractButton* LegacyBranchPickerBar::workingTreeModeButton() const { return mode_->workingTree; }
QWidget* LegacyBranchPickerBar::modePicker() const { return mode_; }

// The accessors hand out plain QAbstractButton pointers, so the button is recognised by identity;
// an unknown or null pointer gives an empty text.
QString LegacyBranchPickerBar::menuButtonText(const QAbstractButton* button) const {
  if (button == base_) return base_->label().text;
  if (button == head_) return head_->label().text;
  return {};
}

std::optional<QString> LegacyBranchPickerBar::menuButtonWorktree(const QAbstractButton* button) const {
  if (button == base_) return base_->label().worktree;
  if (button == head_) return head_->label().worktree;
  return std::nullopt;
}

void LegacyBranchPickerBar::showDiff() { controller_.loadDiff(); }

// Builds the menu from the controller's current branches, so a list that has changed shows at the
// next opening. `base` decides both which selection is passed to the items and which setter a
// choice calls.
void LegacyBranchPickerBar::openBranchMenu(BranchMenuButton* button, bool base) {
  auto* menu = new QMenu(this);
  // The menu deletes itself on closing; otherwise each opening would leave one more child on the
  // bar.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto& selection = base ? controller_.baseSelection() : controller_.headSelection();
  const WorktreePaths paths = worktreePathsOf(controller_.branches());
  RepoDetailController* controller = &controller_;
  for (const auto& node : BranchTree::build(BranchPicker::branchNames(controller_.branches()))) {
    // The callback runs after this method has returned, so it captures the controller pointer and
    // the flag by value.
    addBranchNodeMenuItem(*menu, node, selection, paths, [controller, base](const std::string& name) {
      if (base) {
        controller->setBaseSelection(name);
      } else {
        controller->setHeadSelection(name);
      }
    });
  }
  openMenu_ = menu;
  // popup() returns at once, unlike exec(). The menu opens two pixels below the button's left
  // edge.
  menu->popup(button->mapToGlobal(QPoint(0, button->height() + 2)));
}

// Sets each widget from the controller's state whatever has changed, so it can be run at any time
// and repeated without harm.
void LegacyBranchPickerBar::refresh() {
  const QString home = QDir::homePath();
  base_->setLabel(BranchPicker::menuLabel(QStringLiteral("Base"), controller_.baseSelection(), controller_.branches(), home));
  // Set even while the head menu is hidden, so its label is right when branch mode returns.
  head_->setLabel(BranchPicker::menuLabel(QStringLiteral("Head"), controller_.headSelection(), controller_.branches(), home));

  const auto mode = controller_.diffMode();
  const bool workingTree = mode == RepoDetailController::DiffMode::workingTree;
  head_->setVisible(!workingTree);
  headLabel_->setVisible(workingTree);
  // A null diff gives no counts. The result holds its own texts, so the raw pointer is not needed
  // after this call.
  const auto counts = BranchPicker::workingTreeHeadCounts(mode, controller_.diff().get());
  added_->setVisible(counts.has_value());
  removed_->setVisible(counts.has_value());
  // Without counts the old texts stay in the labels, which are hidden by then.
  if (counts) {
    added_->setText(counts->added);
    removed_->setText(counts->removed);
  }

  // In an exclusive group Qt ignores unchecking the checked button, so it is the call with true
  // that moves the mark; the pair works in either direction.
  mode_->branch->setChecked(!workingTree);
  mode_->workingTree->setChecked(workingTree);
  // Also governs the Return and Enter shortcuts, which check this flag: while a diff is loading
  // they start no second load.
  showDiff_->setEnabled(BranchPicker::showDiffEnabled(controller_.canShowDiff(), controller_.isLoadingDiff()));
}

}  // namespace quorvex
