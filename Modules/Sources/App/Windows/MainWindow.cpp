/*
 * Builds the main window, a sidebar column beside a detail column, and keeps both in step with the
 * navigation model. Buttons, shortcuts, mouse side buttons and sidebar choices do not touch the
 * widgets; they call the model, whose changed signal runs sync(), and sync() reads the model again
 * and updates the display. The detail stack holds a placeholder and at most one host view, which
 * is replaced when another repository is selected. An event filter on the whole application adds
 * side-button navigation and dragging the window by its sidebar. The geometry is restored in the
 * constructor and stored on closing and on the quit action.
 */
#include "App/Windows/MainWindow.h"

#include "App/Composition/AppDependencies.h"
#include "App/Windows/RootNavigationModel.h"
#include "App/Windows/WindowChrome.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Metrics.h"
#include "FeaturesRepos/AddRepoController.h"
#include "FeaturesRepos/AddRepoFlow.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace quorvex {
namespace {

/// Stops the MCP-started runs and the runs left by closed screens of all the repository's reviews
/// (listed in the sidebar or not yet), without waiting for them to end. Called on the main thread.
class RegistryRunCanceller final : public ReviewRunCanceller {
 public:
  RegistryRunCanceller(std::shared_ptr<MCPReviewRunRegistry> runs, std::shared_ptr<ReviewRunKeeper> screenRuns)
      : runs_(std::move(runs)), screenRuns_(std::move(screenRuns)) {}

  void cancelRunningReviews(const RepoID& repoId) override {
    // Either source may be null, since the window makes a canceller as soon as one of the two
    // exists.
    if (runs_) (void)runs_->cancelRepo(repoId);
    if (screenRuns_) screenRuns_->cancelRepo(repoId);
  }

 private:
  std::shared_ptr<MCPReviewRunRegistry> runs_;
  std::shared_ptr<ReviewRunKeeper> screenRuns_;
};

/// The detail column: the canvas with only its top-leading corner rounded (14).
class DetailColumn : public QWidget {
 public:
  explicit DetailColumn(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath shape;
    // The outline climbs the left edge to 14 below the top, then curves to 14 along the top edge
    // with the corner itself as control point. The sliver outside the curve is not filled, so the
    // backdrop shows through there.
    shape.moveTo(r.left(), r.bottom());
    shape.lineTo(r.left(), r.top() + 14);
    shape.quadTo(r.topLeft(), QPointF(r.left() + 14, r.top()));
    shape.lineTo(r.topRight());
    shape.lineTo(r.bottomRight());
    shape.closeSubpath();
    painter.fillPath(shape, ink(Palette::standard().canvas));
  }
};

// Builds the page shown while no repository is selected; the stretches above and below the labels
// centre them vertically.
QWidget* makePlaceholder(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  const Palette& palette = Palette::standard();
  auto* symbol = new QLabel(page);
  symbol->setPixmap(symbolPixmap("doc.text.magnifyingglass", 40, ink(palette.textTertiary), page->devicePixelRatioF()));
  symbol->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Nothing Selected"), page);
  title->setObjectName(QStringLiteral("placeholderTitle"));
  title->setFont(font(Typography::size17().withWeight(FontWeight::semibold)));
  title->setAlignment(Qt::AlignCenter);
  auto* description = new QLabel(QStringLiteral("Select a repository or a review from the sidebar."), page);
  description->setFont(font(Typography::size13()));
  description->setAlignment(Qt::AlignCenter);
  for (auto* label : {symbol, title, description}) layout->addWidget(label);
  layout->addStretch(1);
  // The text colours live in each label's palette, but the symbol's colour is drawn into its
  // pixmap, so an appearance change has to render the symbol again.
  AppearanceSource::shared().follow(page, [title, description, symbol, page](Appearance) {
    const Palette& p = Palette::standard();
    QPalette colours = title->palette();
    colours.setColor(QPalette::WindowText, ink(p.textPrimary));
    title->setPalette(colours);
    colours.setColor(QPalette::WindowText, ink(p.textSecondary));
    description->setPalette(colours);
    symbol->setPixmap(symbolPixmap("doc.text.magnifyingglass", 40, ink(p.textTertiary), page->devicePixelRatioF()));
  });
  return page;
}

}  // namespace

// The order matters: the models come first, then the widgets that refer to them, then the
// connections, and last the event filter and the first sync(), which use both models and widgets.
MainWindow::MainWindow(AppDependencies& dependencies, MainQueue& mainQueue, FolderPicker& folderPicker,
                       std::function<void()> openSettings, DetailScreenFactory detailFactory, QWidget* parent)
    : QMainWindow(parent),
      dependencies_(dependencies),
      mainQueue_(mainQueue),
      openSettings_(std::move(openSettings)),
      detailFactory_(std::move(detailFactory)) {
  setWindowTitle(QStringLiteral("Quorvex"));
  setMinimumSize(minimumWindowWidth, minimumWindowHeight);
  resize(1280, 800);
  if (dependencies.settings) {
    // Runs after the default resize, so a stored geometry replaces 1280 by 800, while absent,
    // empty or unusable data leaves that default in place.
    if (const auto saved = dependencies.settings->dataValue(geometryKey); saved && !saved->empty()) {
      (void)restoreGeometry(QByteArray(reinterpret_cast<const char*>(saved->data()), static_cast<qsizetype>(saved->size())));
    }
  }

  list_ = std::make_unique<ReposListViewModel>(*dependencies.reposRepo, *dependencies.reviewsRepo,
                                               *dependencies.commentsRepo, *dependencies.bookmarks, *dependencies.git,
                                               mainQueue);
  auto mcpRuns = dependencies.mcp ? dependencies.mcp->runs : nullptr;
  if (mcpRuns || dependencies.screenRuns) {
    // The list receives only a raw pointer; canceller_ keeps the ownership and has to live as long
    // as the list may call it.
    canceller_ = std::make_unique<RegistryRunCanceller>(std::move(mcpRuns), dependencies.screenRuns);
    list_->setRunCanceller(canceller_.get());
  }
  add_ = std::make_unique<AddRepoController>(*dependencies.bookmarks, *dependencies.git, *dependencies.reposRepo,
                                             mainQueue);
  navigation_ = std::make_unique<RootNavigationModel>(*list_, *dependencies.settings);
  // The flow's callback ends in editRepo(), so it brings up the same sheet as the sidebar's edit
  // action.
  addFlow_ = std::make_unique<AddRepoFlow>(*add_, folderPicker, this, [this](const Repo& repo) { editRepo(repo); });

  auto* backdrop = new WindowBackdrop(this);
  auto* columns = new QHBoxLayout(backdrop);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);

  // Sidebar column: header with back and forward while expanded, then the library.
  sidebarColumn_ = new QWidget(backdrop);
  auto* sidebarLayout = new QVBoxLayout(sidebarColumn_);
  sidebarLayout->setContentsMargins(0, 0, 0, 0);
  sidebarLayout->setSpacing(0);
  auto* sidebarHeader = new QWidget(sidebarColumn_);
  sidebarHeader->setFixedHeight(headerHeight);
  auto* sidebarHeaderRow = new QHBoxLayout(sidebarHeader);
  sidebarHeaderRow->setContentsMargins(11, 0, 8, 0);
  sidebarHeaderRow->setSpacing(12);
  // Each column header has its own Back and Forward pair. sync() shows this one while the sidebar
  // is expanded and the detail header's while it is collapsed.
  sidebarBack_ = new ChromeToolbarButton(QStringLiteral("Back"), "arrow.left", sidebarHeader);
  sidebarForward_ = new ChromeToolbarButton(QStringLiteral("Forward"), "arrow.right", sidebarHeader);
  sidebarHeaderRow->addWidget(sidebarBack_);
  sidebarHeaderRow->addWidget(sidebarForward_);
  sidebarHeaderRow->addStretch(1);
  sidebarLayout->addWidget(sidebarHeader);

  ReposSidebarActions actions;
  actions.onAddTap = [this] { addFlow_->start(); };
  actions.onAppearanceToggle = [this] { navigation_->cycleAppearance(); };
  actions.onToggle = [this] { navigation_->toggleSidebar(); };
  actions.onOpenSettings = [this] {
    if (openSettings_) openSettings_();
  };
  actions.onSelectRepo = [this](const RepoID& id) { navigation_->selectRepo(id); };
  actions.onSelectReview = [this](const ReviewID& id) { navigation_->selectReview(id); };
  // The sidebar passes only an id, so the repository is looked up in the list's current rows; an
  // id no longer listed opens nothing.
  actions.onEditRepo = [this](const RepoID& id) {
    for (const auto& row : list_->rows()) {
      if (row.repo.id == id) editRepo(row.repo);
    }
  };
  sidebar_ = new ReposSidebarView(*list_, std::move(actions), sidebarColumn_);
  sidebarLayout->addWidget(sidebar_, 1);
  columns->addWidget(sidebarColumn_);

  // Detail column: header with the title (and back and forward while collapsed), then the content.
  auto* detailColumn = new DetailColumn(backdrop);
  auto* detailLayout = new QVBoxLayout(detailColumn);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->setSpacing(0);
  auto* detailHeader = new QWidget(detailColumn);
  detailHeader->setFixedHeight(headerHeight);
  auto* detailHeaderRow = new QHBoxLayout(detailHeader);
  detailHeaderRow->setContentsMargins(24, 0, 12, 0);
  detailHeaderRow->setSpacing(12);
  detailBack_ = new ChromeToolbarButton(QStringLiteral("Back"), "arrow.left", detailHeader);
  detailForward_ = new ChromeToolbarButton(QStringLiteral("Forward"), "arrow.right", detailHeader);
  title_ = plainLabel({}, detailHeader);
  title_->setFont(quorvex::font(Typography::size16().withWeight(FontWeight::semibold)));
  title_->setMinimumWidth(0);
  // With the Ignored policy and no minimum width, a long title cannot force the window wider. The
  // label takes whatever space is left, and sync() shortens the text to fit it.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  detailHeaderRow->addWidget(detailBack_);
  detailHeaderRow->addWidget(detailForward_);
  detailHeaderRow->addWidget(title_, 1);
  detailLayout->addWidget(detailHeader);
  detail_ = new QStackedWidget(detailColumn);
  // The placeholder stays in the stack for good, so sync() has a page to fall back to whenever
  // there is no host.
  placeholder_ = makePlaceholder(detail_);
  detail_->addWidget(placeholder_);
  detailLayout->addWidget(detail_, 1);
  columns->addWidget(detailColumn, 1);
  setCentralWidget(backdrop);

  // Both pairs drive the same history, so it makes no difference which one is visible.
  for (auto* button : {sidebarBack_, detailBack_}) {
    connect(button, &QAbstractButton::clicked, this, [this] { navigation_->goBack(); });
  }
  for (auto* button : {sidebarForward_, detailForward_}) {
    connect(button, &QAbstractButton::clicked, this, [this] { navigation_->goForward(); });
  }
  backAction_ = new QAction(QStringLiteral("Back"), this);
  backAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
  forwardAction_ = new QAction(QStringLiteral("Forward"), this);
  forwardAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
  connect(backAction_, &QAction::triggered, this, [this] { navigation_->goBack(); });
  connect(forwardAction_, &QAction::triggered, this, [this] { navigation_->goForward(); });
  settingsAction_ = new QAction(QStringLiteral("Settings…"), this);
  settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // Application-wide, so the shortcut also works while another of the application's windows is
  // active; Back and Forward keep the default context, which is this window.
  settingsAction_->setShortcutContext(Qt::ApplicationShortcut);
  connect(settingsAction_, &QAction::triggered, this, [this] {
    if (openSettings_) openSettings_();
  });
  quitAction_ = new QAction(QStringLiteral("Quit Quorvex"), this);
  // The platform's Quit keys, and Ctrl+Q first even where the platform theme names none (offscreen).
  QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
  // Removing Ctrl+Q before putting it first avoids listing it twice: a platform list of just
  // Ctrl+Q stays as it is, and an empty list becomes Ctrl+Q.
  quitKeys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction_->setShortcuts(quitKeys);
  quitAction_->setShortcutContext(Qt::ApplicationShortcut);
  quitAction_->setMenuRole(QAction::QuitRole);
  // Without a handler the action falls back to close(), which passes through closeEvent().
  connect(quitAction_, &QAction::triggered, this, [this] {
    saveWindowGeometry();
    if (quitHandler_) quitHandler_();
    else close();
  });
  // Adding the actions to the window is what makes their shortcuts work without a menu holding
  // them.
  addAction(backAction_);
  addAction(forwardAction_);
  addAction(settingsAction_);
  addAction(quitAction_);

  connect(navigation_.get(), &RootNavigationModel::changed, this, [this] { sync(); });
  // Adding a repository has its own model, and only its busy state is passed on to the sidebar; no
  // full sync() is needed for it.
  connect(add_.get(), &AddRepoController::changed, this, [this] { sidebar_->setAdding(add_->isAdding()); });
  // sync() sets the title's colour from the current palette, so an appearance change has to run it
  // even when the navigation has not moved.
  AppearanceSource::shared().follow(this, [this](Appearance) { sync(); });
  // Installed on the application because mouse events go to the child widget under the pointer,
  // and a filter on the window alone would not see them.
  qApp->installEventFilter(this);
  applyAppearance();
  sync();
}

MainWindow::~MainWindow() {
  // Goes first, so that events sent while the widgets are torn down no longer reach eventFilter(),
  // which uses the navigation model.
  qApp->removeEventFilter(this);
  // The host's models refer to the navigation model: widgets go first.
  delete takeCentralWidget();
}

// Returns the button of the pair that sync() shows in the current sidebar state, so the result
// changes when the sidebar is toggled.
ChromeToolbarButton* MainWindow::backButton() const {
  return navigation_->sidebarCollapsed() ? detailBack_ : sidebarBack_;
}

ChromeToolbarButton* MainWindow::forwardButton() const {
  return navigation_->sidebarCollapsed() ? detailForward_ : sidebarForward_;
}

void MainWindow::applyAppearance() {
  // Only a new choice is applied, so whoever else sets the shared appearance is not overridden.
  const auto choice = navigation_->appearance();
  if (appliedAppearance_ == choice.label) return;
  // Recorded before the setting is changed: the appearance callback runs sync() and thereby this
  // method again, and that inner call then returns at the comparison above.
  appliedAppearance_ = choice.label;
  // The choice has three states: no value follows the system, true is dark and false is light.
  const auto setting = !choice.dark ? AppearanceSource::Setting::system
                       : *choice.dark ? AppearanceSource::Setting::dark
                                      : AppearanceSource::Setting::light;
  if (AppearanceSource::shared().setting() != setting) AppearanceSource::shared().setSetting(setting);
}

// Sets everything from the model's present state rather than applying differences, so it can run
// at any time and repeatedly. Only the host view is kept between calls, because replacing it would
// lose its state.
void MainWindow::sync() {
  applyAppearance();
  const bool collapsed = navigation_->sidebarCollapsed();
  sidebarColumn_->setFixedWidth(navigation_->sidebarWidth());
  sidebarBack_->setVisible(!collapsed);
  sidebarForward_->setVisible(!collapsed);
  detailBack_->setVisible(collapsed);
  detailForward_->setVisible(collapsed);
  for (auto* button : {sidebarBack_, detailBack_}) button->setEnabled(navigation_->canGoBack());
  for (auto* button : {sidebarForward_, detailForward_}) button->setEnabled(navigation_->canGoForward());
  backAction_->setEnabled(navigation_->canGoBack());
  forwardAction_->setEnabled(navigation_->canGoForward());

  sidebar_->setSelection(navigation_->selection());
  sidebar_->setActiveReviewId(navigation_->activeReviewId());
  sidebar_->setCollapsed(collapsed);
  const auto appearance = navigation_->appearance();
  sidebar_->setAppearanceButton(QString::fromStdString(appearance.iconName), QString::fromStdString(appearance.label));

  const QString title = QString::fromStdString(navigation_->detailTitle());
  QPalette colours = title_->palette();
  colours.setColor(QPalette::WindowText, ink(Palette::standard().textPrimary));
  title_->setPalette(colours);
  // Shortens to the label's width as last laid out, but never below 40 pixels, because the label
  // may have no useful width yet: a width of 0 is treated as 40. The tooltip carries the full
  // title.
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, std::max(40, title_->width())));
  setPlainToolTip(*title_, title);

  // One host per selected repository: another repository replaces it and its state.
  const ReposListRow* row = navigation_->selectedRow();
  const std::optional<RepoID> repo = row ? std::optional<RepoID>(row->repo.id) : std::nullopt;
  // Compares ids only, so a change to other data of the same repository keeps the host. Having no
  // selection counts as a value too: moving from a repository to none removes the host.
  if (repo != hostRepo_) {
    if (host_) {
      detail_->removeWidget(host_);
      // removeWidget() does not delete the view. Deletion waits for the event loop, since this
      // sync() may have been set off by an action inside that very view.
      host_->deleteLater();
      host_ = nullptr;
    }
    hostRepo_ = repo;
    if (row) {
      host_ = new RepoNavigationHostView(row->repo, dependencies_, *navigation_, mainQueue_, detailFactory_, detail_);
      detail_->addWidget(host_);
    }
  }
  detail_->setCurrentWidget(host_ ? static_cast<QWidget*>(host_) : placeholder_);
}

// Opens the settings sheet for one repository. A non-null sheet_ means one is already open and
// further requests are ignored, so both callbacks must clear it or no sheet could open again.
void MainWindow::editRepo(const Repo& repo) {
  if (sheet_) return;
  sheet_ = new RepoSettingsSheet(
      repo,
      [this](const Repo& edited) {
        // The sheet is calling this itself, so it must not be deleted at once. Deferring also
        // keeps the edited value valid for update() below, should the sheet own it.
        sheet_->deleteLater();
        sheet_ = nullptr;
        list_->update(edited);
      },
      [this] {
        sheet_->deleteLater();
        sheet_ = nullptr;
      },
      this);
  sheet_->setWindowModality(Qt::WindowModal);
  // open() returns at once, so the outcome arrives only through the two callbacks; the modality
  // blocks this window and not the settings window.
  sheet_->open();
}

// Stores the geometry under the key the constructor reads; without a settings store it does
// nothing.
void MainWindow::saveWindowGeometry() {
  if (!dependencies_.settings) return;
  const QByteArray geometry = saveGeometry();
  dependencies_.settings->setData(geometryKey, std::vector<std::uint8_t>(geometry.begin(), geometry.end()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveWindowGeometry();
  QMainWindow::closeEvent(event);
  // Closing the main window ends the application.
  if (event->isAccepted() && quitHandler_) quitHandler_();
}

void MainWindow::bringToFront() {
  // Clears only the minimized flag, so a window that was maximized before comes back maximized.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// Sees the mouse events of every widget in this window before the widgets do. Returning true
// consumes an event; all others continue to their widget, so ordinary clicks keep working.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  // Other windows, such as the settings window or the repository sheet, are left alone, as are
  // objects that are not widgets.
  if (!widget || widget->window() != this || !widget->isWidgetType()) return QMainWindow::eventFilter(watched, event);
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
    return QMainWindow::eventFilter(watched, event);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  // The event's own position is relative to the watched widget, so the global one is mapped to get
  // coordinates that compare across children.
  const QPointF inWindow = mapFromGlobal(mouse->globalPosition());
  if (type == QEvent::MouseButtonPress) {
    // Consumed only when there is somewhere to go; otherwise the press carries on to the widget
    // like any other.
    if (mouse->button() == Qt::BackButton && navigation_->canGoBack()) {
      navigation_->goBack();
      return true;
    }
    if (mouse->button() == Qt::ForwardButton && navigation_->canGoForward()) {
      navigation_->goForward();
      return true;
    }
    if (mouse->button() == Qt::LeftButton && inWindow.x() >= 0 && inWindow.x() <= navigation_->sidebarWidth() &&
        rect().contains(inWindow.toPoint())) {
      // The press is only remembered, not consumed, because it may turn out to be a click on a
      // sidebar row or button. A press with another button, or outside the sidebar, forgets it
      // instead.
      pendingPress_ = inWindow;
    } else {
      pendingPress_.reset();
    }
  } else if (type == QEvent::MouseButtonRelease) {
    pendingPress_.reset();
  } else if (pendingPress_ && (mouse->buttons() & Qt::LeftButton)) {
    const QPointF delta = inWindow - *pendingPress_;
    // Five pixels in a straight line separate a drag from a click: a move of 3 and 4 gives exactly
    // 5 and starts the drag, while 3 and 3 gives about 4.2 and does not.
    if (std::hypot(delta.x(), delta.y()) >= 5) {
      // Forgetting the press makes each one start at most one move. From here the window system
      // carries the drag, and the widget under the pointer does not receive this mouse move.
      pendingPress_.reset();
      if (QWindow* handle = windowHandle()) handle->startSystemMove();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace quorvex
