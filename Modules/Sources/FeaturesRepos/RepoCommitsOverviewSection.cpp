/*
 * Shows the commits of the controller's listed branch under a header of controls. Data flows one
 * way: the controller's changed signal runs refresh, which rewrites the header and compares a
 * snapshot of the list's data with the last one shown. Only a difference rebuilds the rows, and a
 * different branch also cross-fades the old list into the new one. User choices go back as a new
 * listed branch on the controller or out through onOpen_, not straight into the widgets. An event
 * filter on the focusable widgets tracks Tab and Escape, so that focus marks appear for keyboard
 * use.
 */
#include "FeaturesRepos/RepoCommitsOverviewSection.h"

#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/BranchNodeMenuItem.h"
#include "FeaturesRepos/BranchSearchPopup.h"
#include "FeaturesRepos/BranchTree.h"
#include "FeaturesRepos/RepoOverviewController.h"
#include "FeaturesRepos/RepoOverviewDisplayRules.h"
#include "FeaturesRepos/RepoOverviewWidgetKit.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Symbols.h"

#include <QDir>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace quorvex {

// Builds the header and an empty list area, then connects the signals. The closing refresh call
// writes to all of these widgets, so it has to stay after their creation.
RepoCommitsOverviewSection::RepoCommitsOverviewSection(RepoOverviewController& controller, OpenRoute onOpen,
                                                       CommitRow::Clock clock, QWidget* parent)
    : QWidget(parent), controller_(controller), onOpen_(std::move(onOpen)), clock_(std::move(clock)) {
  const Palette& palette = Palette::standard();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("Commits in"));
  applySectionLabel(title);
  header->addWidget(title);
  auto* controls = new QHBoxLayout();
  controls->setSpacing(8);
  picker_ = new overview::ChipButton({std::nullopt, QStringLiteral("\u2014"), true, std::nullopt, true});
  picker_->setObjectName(QStringLiteral("branchPicker"));
  picker_->setShrinkable(true);
  backTo_ = new overview::ChipButton({std::string("arrow.uturn.left"), QString(), false, std::nullopt, false});
  backTo_->setObjectName(QStringLiteral("backTo"));
  backTo_->setToolTip(QStringLiteral("Switch the commits picker back to the checked-out branch."));
  controls->addWidget(picker_);
  controls->addWidget(backTo_);
  controls->addStretch(1);
  header->addLayout(controls, 1);
  branchDiff_ = new overview::ChipButton(
      {std::string("arrow.up.arrow.down"), QStringLiteral("Show branch diff"), false, std::nullopt, false});
  branchDiff_->setObjectName(QStringLiteral("showBranchDiff"));
  // Neither Tab nor a click focuses this button, so it needs no event filter and has no part in
  // updateFocusMarks.
  branchDiff_->setFocusPolicy(Qt::NoFocus);
  header->addWidget(branchDiff_);
  count_ = new overview::InkLabel(QString(), Typography::size12(), palette.textQuaternary);
  header->addWidget(count_);
  column->addLayout(header);

  listArea_ = new QWidget();
  listLayout_ = new QVBoxLayout(listArea_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  // Keeps the rows packed at the top when the area is taller than its content.
  listLayout_->setAlignment(Qt::AlignTop);
  column->addWidget(listArea_);

  connect(picker_, &QAbstractButton::clicked, this, [this] {
    // Decided at each click, so the choice between list and menu follows the current number of
    // branches.
    if (usesBranchSearch()) {
      makeBranchSearch(this)->popUp(picker_->mapToGlobal(QPoint(0, picker_->height())));
      return;
    }
    QMenu* menu = makeBranchMenu(this);
    // The menu is a child of the section, so without this attribute each click would leave another
    // closed menu alive until the section is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(picker_->mapToGlobal(QPoint(0, picker_->height())));
  });
  connect(backTo_, &QAbstractButton::clicked, this, &RepoCommitsOverviewSection::resetCommitsBranch);
  connect(branchDiff_, &QAbstractButton::clicked, this, &RepoCommitsOverviewSection::openBranchDiff);
  watchFocus(picker_);
  watchFocus(backTo_);
  // The section filters its own events too, because key presses that a child ignores travel up to
  // it.
  watchFocus(this);
  connect(&controller_, &RepoOverviewController::changed, this, &RepoCommitsOverviewSection::refresh);
  refresh();
}

// Stops a running fade while the list area and the old picture still exist.
RepoCommitsOverviewSection::~RepoCommitsOverviewSection() { endCrossFade(); }

QString RepoCommitsOverviewSection::pickerText() const { return picker_->content().text; }
bool RepoCommitsOverviewSection::pickerShowsWorktree() const { return picker_->content().badge.has_value(); }

std::optional<QString> RepoCommitsOverviewSection::backToText() const {
  // isHidden reads the button's own flag, so the answer is right even when the section or its
  // window is not on screen, where isVisible would be false.
  if (backTo_->isHidden()) return std::nullopt;
  return backTo_->content().text;
}

bool RepoCommitsOverviewSection::showsBranchDiffButton() const { return !branchDiff_->isHidden(); }

std::optional<QString> RepoCommitsOverviewSection::countText() const {
  if (count_->isHidden()) return std::nullopt;
  return count_->text();
}

std::optional<QString> RepoCommitsOverviewSection::emptyMessage() const {
  // empty_ is null while rows are listed and while nothing has been loaded yet.
  if (!empty_) return std::nullopt;
  return empty_->text();
}

std::vector<CommitRow*> RepoCommitsOverviewSection::rows() const { return rows_; }

// The actions capture the controller's address and not the section, so the menu may have any
// parent, but the controller must outlive it.
QMenu* RepoCommitsOverviewSection::makeBranchMenu(QWidget* parent) const {
  auto* menu = new QMenu(parent);
  const auto& branch = controller_.commitsBranch();
  const auto nodes = [&] {
    std::vector<std::string> names;
    names.reserve(controller_.branches().size());
    for (const auto& b : controller_.branches()) names.push_back(b.name);
    return BranchTree::build(names);
  }();
  // HEAD can be the listed entry even when the checkout is not detached. It is then still offered,
  // with the checkmark, so that the current choice is not absent from the menu.
  const bool headListed = branch && *branch == detachedHeadName;
  if (controller_.isDetachedHead() || headListed) {
    QAction* head = menu->addAction(QStringLiteral("HEAD"));
    if (headListed) {
      head->setIcon(symbolIcon("checkmark", toQColor(Palette::standard().textPrimary,
                                                     AppearanceSource::shared().appearance())));
    }
    RepoOverviewController* controller = &controller_;
    connect(head, &QAction::triggered, menu, [controller] { controller->setCommitsBranch(std::string(detachedHeadName)); });
    // With no branches to follow, the separator would end the menu, so it is left out.
    if (!nodes.empty()) menu->addSeparator();
  }
  const WorktreePaths paths = worktreePathsOf(controller_.branches());
  RepoOverviewController* controller = &controller_;
  for (const auto& node : nodes) {
    addBranchNodeMenuItem(*menu, node, branch, paths,
                          [controller](const std::string& name) { controller->setCommitsBranch(name); });
  }
  return menu;
}

bool RepoCommitsOverviewSection::usesBranchSearch() const {
  // Exactly 40 branches still open the menu; 41 open the searchable list.
  return controller_.branches().size() > mostBranchesInMenu;
}

BranchSearchPopup* RepoCommitsOverviewSection::makeBranchSearch(QWidget* parent) const {
  const auto& branch = controller_.commitsBranch();
  std::vector<BranchSearchPopup::Entry> entries;
  // One more than the branches, for the HEAD entry that may come first.
  entries.reserve(controller_.branches().size() + 1);
  const bool headListed = branch && *branch == detachedHeadName;
  if (controller_.isDetachedHead() || headListed) {
    entries.push_back({std::string(detachedHeadName), QStringLiteral("HEAD"),
                       headListed ? std::optional<std::string>("checkmark") : std::nullopt});
  }
  const WorktreePaths paths = worktreePathsOf(controller_.branches());
  const QString home = QDir::homePath();
  std::vector<std::string> names;
  names.reserve(controller_.branches().size());
  for (const auto& b : controller_.branches()) names.push_back(b.name);
  // Each branch by its full name, in the order of the menu's tree read top to bottom.
  const std::function<void(const std::vector<BranchNode>&)> add = [&](const std::vector<BranchNode>& nodes) {
    // Walks the tree depth first. A group adds no entry of its own, only those of its children,
    // which turns the tree into a flat list.
    for (const BranchNode& node : nodes) {
      if (node.kind() == BranchNode::Case::group) {
        add(node.children());
        continue;
      }
      // The leaf is rebuilt with its full name in both arguments, because a flat list has no group
      // above the entry to supply the rest of the name.
      const BranchMenuEntry entry =
          branchMenuEntry(BranchNode::leaf(node.fullName(), node.fullName()), branch, paths, home);
      entries.push_back({node.fullName(), entry.title, entry.symbol});
    }
  };
  add(BranchTree::build(names));
  RepoOverviewController* controller = &controller_;
  return new BranchSearchPopup(entries, [controller](const std::string& name) { controller->setCommitsBranch(name); },
                               parent);
}

// Can be called without the button, so it checks the same conditions that refresh uses to show the
// button, and does nothing when one fails.
void RepoCommitsOverviewSection::openBranchDiff() {
  const auto& branch = controller_.commitsBranch();
  const auto base = controller_.branchDiffBase();
  if (!branch || !base || !controller_.canShowBranchDiff()) return;
  onOpen_(RepoRoute::branchAgainstBase(*branch, *base));
}

void RepoCommitsOverviewSection::resetCommitsBranch() {
  // Without a reset target the call has no effect.
  if (auto target = controller_.commitsBranchResetTarget()) controller_.setCommitsBranch(*target);
}

// Runs once from the constructor and then on each change of the controller. The header is
// rewritten every time, the list only when its snapshot differs.
void RepoCommitsOverviewSection::refresh() {
  const auto& branch = controller_.commitsBranch();
  const WorktreePaths paths = worktreePathsOf(controller_.branches());
  overview::ChipButton::Content pickerContent{std::nullopt,
                                              branch ? QString::fromStdString(*branch) : QStringLiteral("\u2014"),
                                              true, std::nullopt, true};
  if (branch) {
    // A branch without an entry in the worktree paths gets no badge, which is what
    // pickerShowsWorktree reports.
    if (auto it = paths.find(*branch); it != paths.end()) pickerContent.badge = abbreviatedPath(it->second, QDir::homePath());
  }
  // The chip may be cut short in a narrow window; the tooltip names the branch in full.
  setPlainToolTip(*picker_, pickerContent.badge ? pickerContent.text + QStringLiteral(" \u2014 ") + *pickerContent.badge
                                                : pickerContent.text);
  picker_->setContent(pickerContent);

  const auto resetTarget = controller_.commitsBranchResetTarget();
  // Without a target the button keeps its last text but is hidden, and backToText then returns
  // nothing.
  if (resetTarget) {
    backTo_->setContent({std::string("arrow.uturn.left"), QStringLiteral("Back to ") + QString::fromStdString(*resetTarget),
                         false, std::nullopt, false});
  }
  backTo_->setVisible(resetTarget.has_value());

  const auto base = controller_.branchDiffBase();
  // Also guards the tooltip below, which dereferences both branch and base.
  const bool diff = branch && base && controller_.canShowBranchDiff();
  branchDiff_->setVisible(diff);
  if (diff) setPlainToolTip(*branchDiff_, branchDiffTooltip(*branch, *base));

  const auto count = commitCountLabel(controller_.commits().size());
  count_->setText(count.value_or(QString()));
  count_->setVisible(count.has_value());

  // Holds copies, so the comparison still works after the controller has replaced its own data.
  // Equal values leave the existing row widgets in place, along with their focus.
  Shown now{controller_.commits(), branch, controller_.commitsLoaded(), controller_.commitsEmptyState()};
  if (shown_ == now) return;
  // Must be computed before now is moved into shown_. The first call has no earlier snapshot and
  // counts as unchanged, so the first list appears without a fade. Going from "main" to "dev"
  // fades, while new commits on "main" only rebuild.
  const bool branchChanged = shown_ && shown_->branch != now.branch;
  shown_ = std::move(now);
  if (!branchChanged) {
    rebuildList();
    return;
  }
  // A fade still running must end first, or the picture taken next would show a half-transparent
  // list. The picture in turn must be taken before rebuildList deletes the old rows.
  endCrossFade();
  // A list that is not on screen gives a null picture, and startCrossFade then only fades the new
  // list in.
  const QPixmap before = listArea_->isVisible() ? listArea_->grab() : QPixmap();
  rebuildList();
  startCrossFade(before);
}

void RepoCommitsOverviewSection::startCrossFade(const QPixmap& before) {
  // The old branch's content fades out over the new one's fading in, ease-in-out over 0.15 s.
  constexpr int duration = 150;
  fade_ = new QParallelAnimationGroup(this);
  // The widget owns its effect and the group owns the animation. The opacity is set at once, so
  // the widget does not flash at full strength before the animation starts.
  const auto addFade = [this](QWidget* widget, double from, double to) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(duration);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    fade_->addAnimation(animation);
  };
  if (!before.isNull()) {
    // The picture is a child of the section outside its layout, so it can lie over the list
    // without moving anything.
    outgoing_ = new QLabel(this);
    outgoing_->setObjectName(QStringLiteral("outgoingCommits"));
    // Lets clicks through to the new rows during the fade.
    outgoing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    outgoing_->setPixmap(before);
    // The size is taken in logical units: a grab of 1200 by 800 pixels at a pixel ratio of 2
    // covers 600 by 400.
    outgoing_->setGeometry(QRect(listArea_->pos(), before.deviceIndependentSize().toSize()));
    outgoing_->show();
    outgoing_->raise();
    addFade(outgoing_, 1.0, 0.0);
  }
  addFade(listArea_, 0.0, 1.0);
  connect(fade_, &QAbstractAnimation::finished, this, &RepoCommitsOverviewSection::endCrossFade);
  fade_->start();
}

// Ends a fade at any point and may be called when none is running. It serves the finished signal,
// the destructor and a branch change in the middle of a fade.
void RepoCommitsOverviewSection::endCrossFade() {
  if (fade_) {
    // Clearing fade_ before stop means a nested call would find no fade to stop. Deletion is
    // deferred because this may be running inside the group's own finished signal.
    QParallelAnimationGroup* fade = std::exchange(fade_, nullptr);
    fade->stop();
    fade->deleteLater();
  }
  delete std::exchange(outgoing_, nullptr);
  // Removing the effect deletes it and brings the list back to full opacity, even when the fade
  // was stopped halfway.
  listArea_->setGraphicsEffect(nullptr);
}

void RepoCommitsOverviewSection::rebuildList() {
  // A layout item does not own its widget, so both are deleted.
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  rows_.clear();
  empty_ = nullptr;
  const auto& commits = controller_.commits();
  if (!commits.empty()) {
    // One line above the first row and one below each row: three commits give four lines.
    listLayout_->addWidget(new overview::Hairline());
    const bool listsHead = listsCheckedOutHead(controller_.commitsReadFor(), controller_.branches());
    for (std::size_t i = 0; i < commits.size(); ++i) {
      // Only the first row can be marked as the checked-out head.
      auto* row = new CommitRow(commits[i], i == 0 && listsHead, clock_);
      // The sha and subject are copied into the handler, so it does not depend on the controller's
      // commit list staying as it is. The branch is read at the time of the click.
      connect(row, &QAbstractButton::clicked, this, [this, sha = commits[i].sha, subject = commits[i].subject] {
        onOpen_(RepoRoute::commit(sha, subject, controller_.commitsBranch()));
      });
      watchFocus(row);
      rows_.push_back(row);
      listLayout_->addWidget(row);
      listLayout_->addWidget(new overview::Hairline());
    }
  } else if (controller_.commitsLoaded()) {
    // Reached only after a load that found no commits. Before that the area stays blank, so the
    // message cannot appear too early.
    empty_ = new overview::InkLabel(commitsEmptyMessage(controller_.commitsEmptyState()), Typography::size13(),
                                    Palette::standard().textTertiary);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(0, 24, 0, 24);
    listLayout_->addWidget(empty_);
  }
  updateFocusMarks();
}

void RepoCommitsOverviewSection::watchFocus(QWidget* widget) { widget->installEventFilter(this); }

// Sees events before the watched widget does. Returning false lets Tab go on to move the focus;
// returning true for Escape keeps the key from going further.
bool RepoCommitsOverviewSection::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        userTabbed_ = true;
        updateFocusMarks();
        return false;  // focus still moves on
      }
      if (key->key() == Qt::Key_Escape) {
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        clearFocusMarks();
        return true;
      }
      break;
    }
    case QEvent::FocusIn: {
      // Tab (or Shift+Tab) pressed before the section had the focus brought it here.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Other reasons, such as a mouse click, leave userTabbed_ as it was.
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) userTabbed_ = true;
      updateFocusMarks();
      break;
    }
    case QEvent::FocusOut:
      updateFocusMarks();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void RepoCommitsOverviewSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget remembers which child last had the focus, so it is cleared here to let the section
  // reappear without a mark.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  clearFocusMarks();
}

void RepoCommitsOverviewSection::clearFocusMarks() {
  // With the flag off, updateFocusMarks removes the marks whichever widget has the focus.
  userTabbed_ = false;
  updateFocusMarks();
}

// A mark needs both a Tab-started state and the actual focus. Setting every watched control anew
// also removes the mark from the one that had it before.
void RepoCommitsOverviewSection::updateFocusMarks() {
  // FocusOut arrives before the focus widget changes; the next event loop pass sees the new one.
  const bool tabbed = userTabbed_;
  picker_->setShowsKeyboardFocus(tabbed && picker_->hasFocus());
  backTo_->setShowsKeyboardFocus(tabbed && backTo_->hasFocus());
  for (auto* row : rows_) row->setShowsKeyboardFocus(tabbed && row->hasFocus());
}

}  // namespace quorvex
