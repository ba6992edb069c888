/*
 * Builds the column's widgets once in the constructor and later reconciles them with the model:
 * changes of selection, active review, form, flyout and model data all end in sync(). That method
 * compares the model's rows with the widgets held in items_ (by repository id) and card_ (the
 * selected repository, whose id is cardRepo_). order_ remembers the order last laid out, and
 * clearing it is how a step of sync() asks for a new layout. User input travels the other way:
 * child widgets call lambdas that forward to actions_, while removal runs through askToRemove() to
 * the model. The hover state of the bottom buttons lives in the view, and the buttons read it back
 * when painting.
 */
#include "FeaturesRepos/ReposSidebarView.h"

#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/AddRepoRow.h"
#include "FeaturesRepos/RepoAlerts.h"
#include "FeaturesRepos/RepoLibraryPainting.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/SelectedRepoCard.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

namespace {

// One of the three buttons at the bottom: a symbol in a 28 box and, expanded, its text.
class SidebarChromeButton final : public QWidget {
 public:
  SidebarChromeButton(ReposSidebarView& sidebar, ReposSidebarView::ChromeButton which, std::function<void()> action,
                      QWidget* parent)
      : QWidget(parent), sidebar_(sidebar), which_(which), action_(std::move(action)) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(28);
  }

  void setLook(QString symbol, QString text, QString tooltip, bool collapsed) {
    symbol_ = std::move(symbol);
    text_ = std::move(text);
    collapsed_ = collapsed;
    setToolTip(tooltip);
    setSizePolicy(collapsed ? QSizePolicy::Expanding : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // sizeHint() depends on the text and the form set above, so the layout has to ask for it
    // again; update() alone would repaint at the old size.
    updateGeometry();
    update();
  }
  [[nodiscard]] const QString& text() const noexcept { return text_; }

  [[nodiscard]] QSize sizeHint() const override {
    if (collapsed_) return {28, 28};
    const QFontMetricsF metrics(scaleFont(13));
    // Symbol box, gap, text and trailing space; the extra 1 makes up for the cast dropping the
    // fraction. A text 40.6 wide needs 82.6: the sum is 83.6 and becomes 83, where without the 1
    // it would be 82 and the text could be elided.
    return {static_cast<int>(28 + 6 + metrics.horizontalAdvance(text_) + 8 + 1), 28};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Palette& palette = Palette::standard();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = sidebar_.hoveredChrome() == which_;
    // Collapsed, the button may be wider than its box, so the box is centred: at a width of 60 it
    // starts at 16. Expanded, the hover fill covers the whole button.
    const QRectF box = collapsed_ ? QRectF((width() - 28) / 2.0, 0, 28, 28) : QRectF(rect());
    if (hovered) fillRounded(painter, box, 6, drawnColor(palette.surfaceMuted));
    const QColor ink = drawnColor(palette.textSecondary);
    const double side = symbolSide(12);
    const QString name = hasSymbol(symbol_.toStdString()) ? symbol_ : QStringLiteral("questionmark");
    paintSymbol(painter, QRectF(box.left() + (28 - side) / 2, (28 - side) / 2, side, side), name.toStdString(), ink);
    if (!collapsed_) {
      // The same 28, 6 and 8 as in sizeHint(); the two must change together or the text no longer
      // fits the width asked for.
      drawElidedText(painter, QRectF(28 + 6, 0, width() - 28 - 6 - 8, 28), text_, scaleFont(13), ink);
    }
  }
  void enterEvent(QEnterEvent*) override { sidebar_.chromeHoverChanged(which_, true); }
  void leaveEvent(QEvent*) override { sidebar_.chromeHoverChanged(which_, false); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the rectangle does nothing, so a press can be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) action_();
  }

 private:
  ReposSidebarView& sidebar_;
  ReposSidebarView::ChromeButton which_;
  std::function<void()> action_;
  QString symbol_;
  QString text_;
  bool collapsed_ = false;
};

// Takes an entry out of the list; deleted later, since the click being handled may be its own.
void retire(QVBoxLayout* list, QWidget* entry) {
  // Null is accepted because sync() passes card_ here before a first card exists.
  if (!entry) return;
  list->removeWidget(entry);
  // Until the event loop deletes it the entry is still a child of the list, and outside the layout
  // it would stay painted at its old place.
  entry->hide();
  entry->deleteLater();
}

std::vector<Review> firstReviews(const std::vector<Review>& reviews) {
  // The min keeps the end iterator in range: a repository with fewer reviews than the limit gets
  // them all, and an empty list gives an empty copy.
  return {reviews.begin(), reviews.begin() + static_cast<std::ptrdiff_t>(std::min(reviews.size(), reviewsShownPerEntry))};
}

}  // namespace

ReposSidebarView::ReposSidebarView(ReposListViewModel& model, ReposSidebarActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
  outer_ = new QVBoxLayout(this);
  outer_->setSpacing(4);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An explicit minimum takes the place of the scroll area's own minimum size hint, which could
  // keep the column from narrowing to the collapsed strip.
  scroll_->setMinimumWidth(1);
  // Lets the surface colour filled by paintEvent() show through behind the entries.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  listContent_ = new QWidget;
  listContent_->setAutoFillBackground(false);
  list_ = new QVBoxLayout(listContent_);
  list_->setContentsMargins(0, 2, 0, 2);
  list_->setSpacing(4);
  addRow_ = new AddRepoRow(false, false, [this] {
    if (actions_.onAddTap) actions_.onAddTap();
  }, listContent_);
  list_->addWidget(addRow_);
  // Takes the spare height, so that a short list stays at the top instead of spreading out.
  list_->addStretch(1);
  scroll_->setWidget(listContent_);
  overlayScrollers(listContent_);
  outer_->addWidget(scroll_, 1);

  emptyState_ = new QWidget(this);
  auto* empty = new QVBoxLayout(emptyState_);
  empty->setContentsMargins(0, 12, 0, 0);
  empty->setSpacing(8);
  auto* emptyText = new QLabel(QStringLiteral("No repositories yet."), emptyState_);
  emptyText->setFont(scaleFont(12));
  followTextColor(emptyText, Palette::standard().textTertiary);
  emptyButton_ = new QPushButton(QString::fromUtf8("Add a repository\xE2\x80\xA6"), emptyState_);
  emptyButton_->setFlat(true);
  emptyButton_->setFocusPolicy(Qt::NoFocus);
  emptyButton_->setFont(scaleFont(12, FontWeight::medium));
  emptyButton_->setCursor(Qt::PointingHandCursor);
  followTextColor(emptyButton_, Palette::standard().textPrimary);
  emptyButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  connect(emptyButton_, &QPushButton::clicked, this, [this] {
    if (actions_.onAddTap) actions_.onAddTap();
  });
  empty->addWidget(emptyText);
  empty->addWidget(emptyButton_, 0, Qt::AlignLeft);
  empty->addStretch(1);
  outer_->addWidget(emptyState_, 1);

  chromeGroup_ = new QWidget(this);
  auto* chrome = new QVBoxLayout(chromeGroup_);
  chrome->setContentsMargins(0, 8, 0, 0);
  chrome->setSpacing(2);
  const auto addChrome = [&](ChromeButton which, std::function<void()> action) {
    auto* button = new SidebarChromeButton(*this, which, std::move(action), chromeGroup_);
    chrome->addWidget(button);
    chrome_.push_back(button);
  };
  // chromeButton() indexes chrome_ by the enum's value and other methods use 0, 1 and 2, so these
  // calls must keep the enum's order: settings, appearance, toggle.
  addChrome(ChromeButton::settings, [this] {
    if (actions_.onOpenSettings) actions_.onOpenSettings();
  });
  addChrome(ChromeButton::appearance, [this] {
    if (actions_.onAppearanceToggle) actions_.onAppearanceToggle();
  });
  addChrome(ChromeButton::toggle, [this] {
    if (actions_.onToggle) actions_.onToggle();
  });
  outer_->addWidget(chromeGroup_);
  // Has to run once the buttons exist and before applyForm(), which reads back the symbol and
  // label stored here.
  setAppearanceButton(QStringLiteral("circle.lefthalf.filled"), QStringLiteral("Appearance"));

  connect(&model_, &ReposListViewModel::changed, this, [this] { sync(); });
  connect(&model_, &ReposListViewModel::errorMessageChanged, this, [this] { showEditError(); });
  applyForm();
  sync();
}

// When ~QWidget hides a visible widget, this class's hideEvent() is no longer reached, so
// observing is ended here. The model is held by reference and must outlive the view.
ReposSidebarView::~ReposSidebarView() { model_.stopObserving(); }

void ReposSidebarView::showEvent(QShowEvent*) { model_.observe(); }
void ReposSidebarView::hideEvent(QHideEvent*) { model_.stopObserving(); }

void ReposSidebarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), drawnColor(Palette::standard().surface));
}

// Through sync(), the newly selected repository's item gives way to a card, and the one selected
// before gets an item again if the model still lists it.
void ReposSidebarView::setSelection(std::optional<SidebarSelection> selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  sync();
}

void ReposSidebarView::setActiveReviewId(std::optional<ReviewID> id) {
  if (id == activeReviewId_) return;
  activeReviewId_ = id;
  sync();
}

void ReposSidebarView::setAdding(bool adding) {
  if (adding == adding_) return;
  adding_ = adding;
  // Both ways to reach onAddTap, the row and the empty state's button, are switched together,
  // since either may be the one on screen.
  addRow_->setDisabled(adding);
  emptyButton_->setEnabled(!adding);
}

void ReposSidebarView::setCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  // Set before the calls below: applyForm() reads it for margins and buttons, and sync() passes it
  // to the entries through entryValues().
  collapsed_ = collapsed;
  applyForm();
  sync();
  outer_->activate();  // the narrower minimum applies at once
}

// Symbol and label are kept because setLook() takes the whole look at once, and applyForm() has to
// repeat it when the form changes.
void ReposSidebarView::setAppearanceButton(const QString& symbolName, const QString& label) {
  static_cast<SidebarChromeButton*>(chrome_[1])->setLook(symbolName, label, QStringLiteral("Appearance"), collapsed_);
  appearanceSymbol_ = symbolName;
  appearanceLabel_ = label;
}

void ReposSidebarView::applyForm() {
  outer_->setContentsMargins(collapsed_ ? 0 : 14, 14, collapsed_ ? 0 : 14, 14);
  auto* settings = static_cast<SidebarChromeButton*>(chrome_[0]);
  settings->setLook(QStringLiteral("gearshape"), QStringLiteral("Settings"), QString::fromUtf8("Settings\xE2\x80\xA6"),
                    collapsed_);
  static_cast<SidebarChromeButton*>(chrome_[1])
      ->setLook(appearanceSymbol_, appearanceLabel_, QStringLiteral("Appearance"), collapsed_);
  const QString toggle = collapsed_ ? QStringLiteral("Show sidebar") : QStringLiteral("Hide sidebar");
  static_cast<SidebarChromeButton*>(chrome_[2])->setLook(QStringLiteral("sidebar.left"), toggle, toggle, collapsed_);
  auto* chrome = static_cast<QVBoxLayout*>(chromeGroup_->layout());
  for (QWidget* button : chrome_) {
    // Without an alignment a button fills the strip's width and centres its box in it; aligned
    // left it keeps its sizeHint() width, so the hover fill ends just after the text.
    chrome->setAlignment(button, collapsed_ ? Qt::Alignment() : Qt::AlignLeft);
  }
  addRow_->setCollapsed(collapsed_);
}

void ReposSidebarView::chromeHoverChanged(ChromeButton which, bool inside) {
  if (inside) {
    // Moving from one button to the next may report the new enter before the old leave. The leave
    // therefore clears the state only if it still names the button being left.
    hoveredChrome_ = which;
  } else if (hoveredChrome_ == which) {
    hoveredChrome_.reset();
  }
  // The button that lost the hover has to repaint as well as the one that gained it.
  for (QWidget* button : chrome_) button->update();
}

QWidget* ReposSidebarView::chromeButton(ChromeButton which) const { return chrome_[static_cast<std::size_t>(which)]; }

// Null for an unknown id and also for the selected repository, which sync() keeps out of items_
// and shows as the card.
RepoSidebarItem* ReposSidebarView::item(const RepoID& id) const {
  const auto found = items_.find(id);
  return found == items_.end() ? nullptr : found->second;
}

std::vector<QWidget*> ReposSidebarView::entries() const {
  std::vector<QWidget*> out;
  for (const RepoID& id : order_) {
    if (cardRepo_ == id) {
      out.push_back(card_);
    } else {
      out.push_back(item(id));
    }
  }
  return out;
}

QMessageBox* ReposSidebarView::openQuestion() const { return question_; }

RepoEntryValues ReposSidebarView::entryValues(const ReposListRow& row) const {
  const RepoID& id = row.repo.id;
  // Starts with no reviews, no branch and no running review; these stay as they are when the
  // model's maps hold nothing for the repository.
  RepoEntryValues values{row.repo, {}, activeReviewId_, std::nullopt, collapsed_, false, flyoutRepo_ == id};
  const auto reviews = model_.reviewsByRepo().find(id);
  if (reviews != model_.reviewsByRepo().end()) {
    values.reviews = firstReviews(reviews->second);
    // Looks at the full list, not the shortened copy, so a running review beyond the shown ones
    // still sets the flag.
    values.hasRunningReview = hasRunningReview(reviews->second);
  }
  const auto branch = model_.currentBranchByRepo().find(id);
  if (branch != model_.currentBranchByRepo().end()) values.currentBranch = branch->second;
  return values;
}

// sync() calls this just once per entry widget, when creating it; setValues() does not replace the
// callbacks. They therefore capture a copy of the id and look up actions_ and model_ through this
// at the time of the call.
RepoEntryActions ReposSidebarView::entryActions(const RepoID& id) {
  RepoEntryActions actions;
  actions.onSelect = [this, id] {
    if (actions_.onSelectRepo) actions_.onSelectRepo(id);
  };
  actions.onEdit = [this, id] {
    if (actions_.onEditRepo) actions_.onEditRepo(id);
  };
  actions.onRemove = [this, id] { askToRemove(id); };
  actions.flyout.onPresentedChange = [this, id](bool open) {
    if (open) {
      // A single id is held, so one flyout is open at a time: opening B's while A's is open
      // overwrites A's id, and the sync() below hands A a false isFlyoutPresented.
      flyoutRepo_ = id;
    } else {
      flyoutRepo_.reset();
    }
    sync();
  };
  actions.flyout.isActive = [this](const Review& review, Timestamp at) { return model_.isRecentlyActive(review, at); };
  actions.flyout.onSelectReview = [this](const ReviewID& review) {
    if (actions_.onSelectReview) actions_.onSelectReview(review);
  };
  return actions;
}

// Works in four steps: choose list or empty state, update or create an entry per row, retire the
// entries left over, then lay out again if the order changed or a step cleared order_. Collapsed
// and without repositories, neither the list nor the empty state shows.
void ReposSidebarView::sync() {
  const auto& rows = model_.rows();
  const bool empty = rows.empty();
  scroll_->setVisible(!empty);
  emptyState_->setVisible(empty && !collapsed_);
  if (empty && flyoutRepo_) flyoutRepo_.reset();

  std::optional<RepoID> selectedRepo;
  if (selection_ && selection_->repoId()) selectedRepo = *selection_->repoId();

  std::vector<RepoID> order;
  order.reserve(rows.size());
  // Entries still in use move from items_ to here, so whatever remains in items_ after the loop
  // has no item row any more.
  std::unordered_map<RepoID, RepoSidebarItem*> kept;
  bool cardShown = false;
  for (const ReposListRow& row : rows) {
    const RepoID& id = row.repo.id;
    order.push_back(id);
    RepoEntryValues values = entryValues(row);
    if (selectedRepo == id) {
      cardShown = true;
      if (card_ && cardRepo_ == id) {
        card_->setValues(values);
      } else {
        retire(list_, card_);
        card_ = new SelectedRepoCard(values, entryActions(id), listContent_);
        cardRepo_ = id;
        order_.clear();  // forces the layout below
      }
      continue;
    }
    auto existing = items_.find(id);
    if (existing != items_.end()) {
      existing->second->setValues(values);
      kept.emplace(id, existing->second);
      items_.erase(existing);
    } else {
      kept.emplace(id, new RepoSidebarItem(values, entryActions(id), listContent_));
      // Comparing ids alone would miss a new widget. With rows A and B and the selection moving
      // from A to B, the order stays A, B although both widgets are new; the cleared order_ makes
      // the comparison below fail.
      order_.clear();
    }
  }
  for (auto& [id, gone] : items_) retire(list_, gone);  // repositories no longer listed, or now the card
  items_ = std::move(kept);
  // The selection was cleared or its repository left the list, so no row claimed the card in the
  // loop.
  if (!cardShown && card_) {
    retire(list_, card_);
    card_ = nullptr;
    cardRepo_.reset();
    order_.clear();
  }

  if (order != order_) {
    // Re-lay the entries in the list's order; the add row and the stretch stay last.
    for (const RepoID& id : order) {
      QWidget* entry = cardRepo_ == id ? static_cast<QWidget*>(card_) : static_cast<QWidget*>(items_.at(id));
      // All entries come out before any goes back, leaving just the add row and the stretch, so
      // that index 0, 1, 2 and so on below is the final position. For a new widget that is not in
      // the layout yet this does nothing.
      list_->removeWidget(entry);
    }
    int index = 0;
    for (const RepoID& id : order) {
      QWidget* entry = cardRepo_ == id ? static_cast<QWidget*>(card_) : static_cast<QWidget*>(items_.at(id));
      list_->insertWidget(index++, entry);
      // A child created after its parent became visible stays hidden until it is shown explicitly.
      entry->show();
    }
    order_ = std::move(order);
  }
}

void ReposSidebarView::askToRemove(const RepoID& id) {
  // Nothing here ensures that the view still exists when the summary or the answer arrives, so
  // each callback tests this pointer first. The id is captured by value for the same reason.
  QPointer<ReposSidebarView> self(this);
  model_.removalSummary(id, [self, id](RepoRemovalSummary summary) {
    if (!self) return;
    self->question_ = askToRemoveRepo(self, summary, [self, id] {
      if (self) self->model_.remove(id);
    });
    // The box can go away by itself once answered; resetting the pointer keeps openQuestion() from
    // returning a destroyed box.
    QObject::connect(self->question_, &QObject::destroyed, self, [self] {
      if (self) self->question_ = nullptr;
    });
  });
}

void ReposSidebarView::showEditError() {
  // Further error signals while an alert is open return here, so alerts do not stack. A signal
  // that reports a cleared message also ends here.
  if (alertShown_ || !model_.errorMessage()) return;
  alertShown_ = true;
  QPointer<ReposSidebarView> self(this);
  showRepoAlert(this, QStringLiteral("Repository Settings"), QString::fromStdString(*model_.errorMessage()), [self] {
    if (!self) return;
    self->alertShown_ = false;
    // Clearing the message once the alert is dismissed keeps a later signal from showing the same
    // error again.
    self->model_.setErrorMessage(std::nullopt);
  });
}

}  // namespace quorvex
