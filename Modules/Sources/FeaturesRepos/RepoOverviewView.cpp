/*
 * Builds the overview page once and then keeps it in step with its controller. The constructor
 * lays out the widgets and connects the controller's change signal to refresh, which rewrites the
 * header and access card, rebuilds the working-tree card only when the status differs, and opens,
 * updates or closes the alert. Showing the page starts the loads and hiding it stops the watch.
 * The focus mark of the changes card depends on one shared flag, userTabbed_, which the event
 * filter sets and clearFocusMarks resets.
 */
#include "FeaturesRepos/RepoOverviewView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoOverviewCache.h"
#include "FeaturesRepos/RepoOverviewController.h"
#include "FeaturesRepos/RepoOverviewDisplayRules.h"
#include "FeaturesRepos/RepoOverviewWidgetKit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvex {
namespace {

using overview::CardTile;
using overview::Hairline;
using overview::InkLabel;
using overview::SymbolMark;

// A card: a hairline, the row, a hairline. The row has 16 above and below, 4 at the sides and 16
// between its items.
QWidget* cardFrame(QWidget* row) {
  // The card has no parent yet: the caller must put it into a layout, which takes it over. `row`
  // becomes a child of the card, so deleting the card deletes the row too.
  auto* card = new QWidget();
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new Hairline());
  column->addWidget(row);
  column->addWidget(new Hairline());
  return card;
}

QHBoxLayout* cardRowLayout(QWidget* row) {
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(4, 16, 4, 16);
  layout->setSpacing(16);
  return layout;
}

// The changes card: the whole row is the button; its background marks keyboard focus after Tab.
class UncommittedButton : public QAbstractButton {
 public:
  explicit UncommittedButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    // Tab reaches the button but a mouse click does not focus it, so a click leaves the focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  void setShowsKeyboardFocus(bool shows) {
    if (shows_ == shows) return;
    shows_ = shows;
    update();
  }
  [[nodiscard]] bool showsKeyboardFocus() const noexcept { return shows_; }
  // The button has no text or icon of its own; its size comes from the row layout set on it.
  // Without a layout the size is invalid, which Qt takes as no preference.
  [[nodiscard]] QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  [[nodiscard]] QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Only the focus background is painted here; the child widgets draw the content.
    if (!shows_) return;
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(Palette::standard().surfaceMuted, AppearanceSource::shared().appearance()));
  }
  void keyPressEvent(QKeyEvent* event) override {
    // The base class handles the space bar; Return and Enter are added here. click() emits the
    // same clicked signal as the mouse does, so both take the same path.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }

 private:
  bool shows_ = false;
};

// The column behind everything: a click on it ends keyboard navigation.
class PageContent : public QWidget {
 public:
  std::function<void()> onBackgroundClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The callback runs before the base class gets the event. Presses arrive here when they hit
    // the bare column or a child that ignores them.
    if (onBackgroundClick) onBackgroundClick();
    QWidget::mousePressEvent(event);
  }
};

}  // namespace

RepoOverviewView::RepoOverviewView(const Repo& repo, const BookmarkStore& bookmarks, GitService& git,
                                   RepoOverviewCache& cache, MainQueue& mainQueue, OpenRoute onOpen,
                                   CommitRow::Clock clock, QWidget* parent)
    : QScrollArea(parent), onOpen_(std::move(onOpen)) {
  // The controller is made first because the commits section below takes a reference to it. The
  // snapshot lets the refresh at the end of this constructor fill the page before any load.
  controller_ = std::make_unique<RepoOverviewController>(repo, bookmarks, git, &cache, cache.snapshot(repo.id),
                                                         mainQueue);
  const Palette& palette = Palette::standard();
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMinimumSize(560, 420);

  auto* content = new PageContent();
  content->onBackgroundClick = [this] {
    // Only focus inside this page is cleared; a focused widget elsewhere in the application keeps
    // it.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    clearFocusMarks();
  };
  content_ = content;
  content_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(24);
  column->setAlignment(Qt::AlignTop);

  // Header.
  auto* header = new QVBoxLayout();
  header->setSpacing(4);
  auto* caption = new QLabel(QStringLiteral("Current branch"));
  applySectionLabel(caption);
  header->addWidget(caption);
  auto* branchRow = new QHBoxLayout();
  branchRow->setSpacing(10);
  branchSymbol_ = new SymbolMark("arrow.triangle.branch", 14, FontWeight::medium, palette.textPrimary, QSize(18, 22), 2);
  branchRow->addWidget(branchSymbol_, 0, Qt::AlignVCenter);
  QFont nameFont = quorvex::font(Typography::code(16).withWeight(FontWeight::semibold));
  branchName_ = new InkLabel(QString(), Typography::code(16).withWeight(FontWeight::semibold), palette.textPrimary);
  // The label takes a font descriptor, and the letter spacing is set on the QFont, so the same
  // font is built a second time and set over the label's own.
  nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.24);
  branchName_->setFont(nameFont);
  basedOn_ = new InkLabel(QString(), Typography::size12(), palette.textQuaternary);
  detached_ = new InkLabel(QStringLiteral("Detached HEAD"), Typography::size13(), palette.textTertiary);
  branchRow->addWidget(branchName_, 0, Qt::AlignBaseline);
  branchRow->addWidget(basedOn_, 0, Qt::AlignBaseline);
  branchRow->addWidget(detached_, 0, Qt::AlignBaseline);
  branchRow->addStretch(1);
  header->addLayout(branchRow);
  column->addLayout(header);

  // Access card.
  {
    auto* row = new QWidget();
    auto* layout = cardRowLayout(row);
    layout->addWidget(new CardTile("exclamationmark.triangle"), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(new InkLabel(QStringLiteral("Repository access unavailable"),
                                  Typography::size14().withWeight(FontWeight::semibold), palette.textPrimary));
    accessMessage_ = new InkLabel(QString(), Typography::size13(), palette.textTertiary);
    accessMessage_->setWordWrap(true);
    texts->addWidget(accessMessage_);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    accessCard_ = cardFrame(row);
    column->addWidget(accessCard_);
  }

  // Working-tree card.
  workingTreeSlot_ = new QWidget();
  workingTreeLayout_ = new QVBoxLayout(workingTreeSlot_);
  workingTreeLayout_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(workingTreeSlot_);

  // onOpen_ is copied, not moved, because the changes card calls it too. The clock is moved, since
  // the page has no further use for it.
  section_ = new RepoCommitsOverviewSection(*controller_, onOpen_, std::move(clock));
  column->addWidget(section_);
  // The scroll area takes ownership of the content here. Qt wants the content's layout in place
  // before this call.
  setWidget(content_);
  overlayScrollers(content_);

  connect(controller_.get(), &RepoOverviewController::changed, this, &RepoOverviewView::refresh);
  // A load that picks another branch has read that branch's commits already: only a branch whose
  // commits are not shown is read again.
  connect(controller_.get(), &RepoOverviewController::commitsBranchChanged, this, [this] {
    if (controller_->commitsBranch() != controller_->commitsReadFor()) controller_->loadCommits();
  });
  // No signal has arrived yet, so the first fill is made by hand; it also creates the first
  // working-tree card.
  refresh();
}

RepoOverviewView::~RepoOverviewView() {
  // The widgets draw the controller: they go first, without this page watching them go.
  if (uncommitted_) uncommitted_->removeEventFilter(this);
  uncommitted_ = nullptr;
  // Members are destroyed before the base class deletes its child widgets, so without this the
  // content would outlive controller_. takeWidget hands the content back to the page, which must
  // then delete it.
  delete takeWidget();
}

QString RepoOverviewView::headerText() const {
  QStringList parts;
  // isHidden tells whether the label itself was hidden, so the text is right even while the page
  // is not on screen. With feature checked out and main as its base, the result is "feature based
  // on main".
  if (!branchName_->isHidden()) parts << branchName_->text();
  if (!basedOn_->isHidden()) parts << basedOn_->text();
  if (!detached_->isHidden()) parts << detached_->text();
  return parts.join(QLatin1Char(' '));
}

std::optional<QString> RepoOverviewView::accessMessage() const {
  if (accessCard_->isHidden()) return std::nullopt;
  return accessMessage_->text();
}

QString RepoOverviewView::workingTreeCard() const { return workingTreeForm_; }

QString RepoOverviewView::uncommittedText() const {
  if (!workingTreeCard_) return {};
  QStringList texts;
  for (auto* label : workingTreeCard_->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

QAbstractButton* RepoOverviewView::uncommittedButton() const { return uncommitted_; }

bool RepoOverviewView::uncommittedShowsKeyboardFocus() const {
  // The header knows the button only as a QAbstractButton, since its class is local to this file.
  // The cast gives null when no changes card exists, and the answer is then false.
  auto* button = dynamic_cast<UncommittedButton*>(uncommitted_.data());
  return button && button->showsKeyboardFocus();
}

void RepoOverviewView::refresh() {
  const BranchRef* current = controller_->currentBranch();
  if (current) {
    branchName_->setText(QString::fromStdString(current->name));
    const auto basedOn = basedOnText(current->name, controller_->branchDiffBase());
    basedOn_->setText(basedOn.value_or(QString()));
    basedOn_->setVisible(basedOn.has_value());
  } else {
    // The old texts stay in the hidden labels; headerText skips them.
    basedOn_->setVisible(false);
  }
  branchName_->setVisible(current != nullptr);
  // While a load runs, a missing current branch may only mean that the list has not arrived, so
  // neither a name nor "Detached HEAD" is shown.
  detached_->setVisible(current == nullptr && !controller_->isLoading());

  const auto& failure = controller_->loadFailureMessage();
  accessMessage_->setText(failure ? QString::fromStdString(*failure) : QString());
  accessCard_->setVisible(failure.has_value());

  // shownStatus_ starts out empty, which equals a status that has not arrived. Without the flag
  // the first refresh would see no difference and build no placeholder.
  if (!shownStatusValid_ || shownStatus_ != controller_->workingTreeStatus()) rebuildWorkingTreeCard();
  showAlertIfNeeded();
}

void RepoOverviewView::rebuildWorkingTreeCard() {
  shownStatus_ = controller_->workingTreeStatus();
  shownStatusValid_ = true;
  // This must be read before the old button is deleted, so that the focus can pass to its
  // successor below.
  const bool hadFocus = uncommitted_ && uncommitted_->hasFocus();
  if (workingTreeCard_) {
    // The old card goes without this page watching it go.
    if (uncommitted_) uncommitted_->removeEventFilter(this);
    uncommitted_ = nullptr;
    workingTreeLayout_->removeWidget(workingTreeCard_);
    // Deleting the frame deletes the button inside it, which is why uncommitted_ is let go first.
    delete workingTreeCard_;
    workingTreeCard_ = nullptr;
  }
  const Palette& palette = Palette::standard();
  switch (workingTreeCardForm(shownStatus_)) {
    case WorkingTreeCardForm::placeholder: {
      auto* card = new QWidget();
      auto* layout = new QVBoxLayout(card);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      layout->addWidget(new Hairline());
      // Keeps the card's place free, so that the section below need not move when the status
      // arrives.
      layout->addSpacing(67);
      layout->addWidget(new Hairline());
      workingTreeCard_ = card;
      workingTreeForm_ = QStringLiteral("placeholder");
      break;
    }
    case WorkingTreeCardForm::clean: {
      auto* row = new QWidget();
      auto* layout = cardRowLayout(row);
      layout->addWidget(new CardTile("checkmark", 0.6), 0, Qt::AlignVCenter);
      layout->addWidget(new InkLabel(QStringLiteral("No uncommitted changes"), Typography::size14(), palette.textTertiary));
      layout->addStretch(1);
      workingTreeCard_ = cardFrame(row);
      workingTreeForm_ = QStringLiteral("clean");
      break;
    }
    case WorkingTreeCardForm::changes: {
      // The status is present here: a missing one gives the placeholder form.
      const WorkingTreeStatus& status = *shownStatus_;
      auto* button = new UncommittedButton();
      button->setObjectName(QStringLiteral("uncommittedChanges"));
      auto* layout = cardRowLayout(button);
      layout->addWidget(new CardTile("plus"), 0, Qt::AlignVCenter);
      auto* texts = new QVBoxLayout();
      texts->setSpacing(3);
      texts->addWidget(new InkLabel(uncommittedTitle(status), Typography::size14().withWeight(FontWeight::semibold),
                                    palette.textPrimary));
      auto* detail = new QHBoxLayout();
      detail->setSpacing(8);
      const FontDescriptor countFont = Typography::code(14).withWeight(FontWeight::medium);
      // A count of zero gives no label. With 12 lines added, none removed and 3 files, the row
      // reads "+12" and then "across 3 files".
      if (auto added = addedLinesLabel(status.addedLines)) detail->addWidget(new InkLabel(*added, countFont, palette.success));
      if (auto removed = removedLinesLabel(status.removedLines)) {
        detail->addWidget(new InkLabel(*removed, countFont, palette.danger));
      }
      detail->addWidget(new InkLabel(uncommittedSummary(status), Typography::size14(), palette.textTertiary));
      detail->addStretch(1);
      texts->addLayout(detail);
      layout->addLayout(texts, 1);
      layout->addSpacing(12);
      layout->addWidget(new SymbolMark("chevron.right", 10, FontWeight::semibold, palette.textTertiary, QSize(16, 16)),
                        0, Qt::AlignVCenter);
      // Presses then land on the button itself, whichever child lies under the pointer. This has
      // to follow the addLayout calls: labels in a nested layout become children of the button
      // only when that layout is attached.
      for (auto* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
      connect(button, &QAbstractButton::clicked, this, [this] { onOpen_(RepoRoute::workingTree()); });
      button->installEventFilter(this);
      workingTreeCard_ = cardFrame(button);
      // workingTreeCard_ is the frame with the hairlines, uncommitted_ the button within it. The
      // other two forms leave uncommitted_ null.
      uncommitted_ = button;
      workingTreeForm_ = QStringLiteral("changes");
      break;
    }
  }
  workingTreeLayout_->addWidget(workingTreeCard_);
  // The neutral reason keeps the event filter from taking this for a Tab press. If the new card is
  // not the changes form, the focus is not restored.
  if (hadFocus && uncommitted_) uncommitted_->setFocus(Qt::OtherFocusReason);
  if (auto* button = dynamic_cast<UncommittedButton*>(uncommitted_.data())) {
    // A button that regains the focus shows its mark only if the user had tabbed before the
    // rebuild.
    button->setShowsKeyboardFocus(userTabbed_ && button->hasFocus());
  }
}

void RepoOverviewView::showAlertIfNeeded() {
  const auto& message = controller_->errorMessage();
  if (!message) {
    // The controller has no message any more, so an alert still open is closed.
    if (alert_) alert_->close();
    return;
  }
  if (alert_) {
    // A newer message replaces the text of the open alert, so alerts do not pile up.
    alert_->setText(QString::fromStdString(*message));
    return;
  }
  alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Repository"), QString::fromStdString(*message),
                           QMessageBox::NoButton, this);
  showAsPlainText(*alert_);
  // The dialog deletes itself once closed, and the QPointer alert_ then turns null, so that the
  // next message makes a new alert.
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  alert_->setWindowModality(Qt::WindowModal);
  // As the only button it also serves as the escape button of the message box.
  alert_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  // However it is dismissed, the message is cleared.
  connect(alert_, &QDialog::finished, this, [this] { controller_->clearErrorMessage(); });
  // open() returns at once, so refresh does not wait for the user; the finished signal does the
  // rest.
  alert_->open();
}

bool RepoOverviewView::eventFilter(QObject* watched, QEvent* event) {
  auto* button = dynamic_cast<UncommittedButton*>(uncommitted_.data());
  // Both tests matter: with no changes card uncommitted_ is null, and there is nothing to mark.
  if (watched == uncommitted_ && button) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        userTabbed_ = true;
        button->setShowsKeyboardFocus(button->hasFocus());
        // The key is not consumed, so Qt still moves the focus; the FocusOut that follows removes
        // the mark.
        return false;
      }
      if (key->key() == Qt::Key_Escape) {
        button->clearFocus();
        clearFocusMarks();
        // Escape ends here and does not reach the button or its parents.
        return true;
      }
    }
    if (event->type() == QEvent::FocusIn) {
      // Tab (or Shift+Tab) pressed elsewhere on the page brought the focus here.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // The filter sees only the button's own events, so the reason is the only trace of a Tab
      // pressed elsewhere. The flag stays set when the focus leaves, until clearFocusMarks resets
      // it.
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) userTabbed_ = true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // The mark follows the event type: FocusIn with userTabbed_ set shows it, and FocusOut
      // removes it in either case.
      button->setShowsKeyboardFocus(userTabbed_ && event->type() == QEvent::FocusIn);
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

void RepoOverviewView::clearFocusMarks() {
  // Resetting the flag as well as the mark means that a later focus without Tab stays unmarked.
  userTabbed_ = false;
  if (auto* button = dynamic_cast<UncommittedButton*>(uncommitted_.data())) button->setShowsKeyboardFocus(false);
}

void RepoOverviewView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // Spontaneous events come from the window system, such as restoring a minimized window. The page
  // was not left in that case, so nothing is loaded again.
  if (event->spontaneous()) return;
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  clearFocusMarks();
  RepoOverviewController* controller = controller_.get();
  controller->load([controller, page = QPointer<RepoOverviewView>(this)] {
    // The load may end after the page is gone or hidden. The page owns the controller, so the page
    // pointer is tested before the raw controller pointer is used. A hidden page has already
    // stopped watching, and starting then would leave a watch that no hide event ends.
    if (page && page->isVisible()) controller->watchForChanges();
  });
  // Requested straight away, not from the callback of the load above.
  controller->loadCommits();
}

void RepoOverviewView::hideEvent(QHideEvent* event) {
  QScrollArea::hideEvent(event);
  // Matches showEvent: a minimized window keeps its watch, because showEvent would not start it
  // again on restore.
  if (event->spontaneous()) return;
  controller_->stopWatching();
}

}  // namespace quorvex
