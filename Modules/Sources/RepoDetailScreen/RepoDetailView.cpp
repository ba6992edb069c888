/*
 * Builds the widget tree of one repository's screen once and afterwards brings it in line with the
 * screen model in a single pass, sync(), which runs on the model's changed signal. User input goes
 * the other way: callbacks given to the child widgets call the model. The comments controller and
 * the pending scroll target have signals of their own and bypass that pass. Show and hide events
 * drive the tasks object, which works on the same model, so teardown has to remove tasks, alerts
 * and widgets while the model still exists.
 */
#include "RepoDetailScreen/RepoDetailView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Metrics.h"
#include "FeaturesDiff/ContentUnavailableView.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/DiffFileIdentity.h"
#include "FeaturesDiff/DiffSurfaceView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesSelfReview/SelfReviewView.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailAgentReviewArea.h"
#include "RepoDetailScreen/RepoDetailHeaderView.h"
#include "RepoDetailScreen/RepoDetailPathBar.h"
#include "RepoDetailScreen/RepoDetailScreenTasks.h"
#include "RepoDetailScreen/ReviewIdBinding.h"
#include "ReviewRunPresentation/ReviewActivityDeveloperOptions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// Resolves the colour for the appearance at the moment of the call, so painting code asks again
// each time instead of keeping the QColor.
QColor inkOf(const DynamicColor& color) { return toQColor(color, AppearanceSource::shared().appearance()); }

/// A 1-point rule in the palette's border colour.
class ViewDivider : public QWidget {
 public:
  explicit ViewDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), inkOf(Palette::standard().border));
  }
};

/// A widget filled with one palette colour.
class Backdrop : public QWidget {
 public:
  Backdrop(const DynamicColor& fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), inkOf(fill_));
  }

 private:
  // A reference, not a copy: each paint reads it, so the colour passed in must outlive the widget.
  const DynamicColor& fill_;
};

/// A system symbol at a font size, in one palette colour.
class SymbolMark : public QWidget {
 public:
  SymbolMark(std::string name, double pointSize, const DynamicColor& color, QWidget* parent = nullptr)
      : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), color_(color) {
    // Rounded up so that a fractional side is not cut off: 16.2 gives a 17-point square.
    const int side = static_cast<int>(std::ceil(symbolSide(pointSize_)));
    setFixedSize(side, side);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, QRectF(rect()), name_, inkOf(color_));
  }

 private:
  std::string name_;
  double pointSize_;
  const DynamicColor& color_;
};

/// A label in a palette colour that follows the appearance.
QLabel* inkLabel(const QString& text, const FontDescriptor& descriptor, const DynamicColor& color, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(quorvex::font(descriptor));
  // The lambda refers to the caller's colour itself, so that colour must live as long as the label
  // follows the appearance.
  AppearanceSource::shared().follow(label, [label, &color](Appearance) {
    // Starting from the label's current palette changes the text colour alone and leaves the other
    // roles as they are.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, inkOf(color));
    label->setPalette(p);
  });
  return label;
}

}  // namespace

RepoDetailView::RepoDetailView(RepoDetailScreenArguments arguments, MainQueue& mainQueue, QWidget* parent)
    : QWidget(parent) {
  // The model comes first: the tasks and the child widgets below take references to it or to its
  // controller. No task starts here, since appear() is called from showEvent().
  screen_ = std::make_unique<RepoDetailScreenModel>(std::move(arguments), mainQueue);
  tasks_ = std::make_unique<RepoDetailScreenTasks>(*screen_);
  const Palette& palette = Palette::standard();
  RepoDetailController& controller = screen_->controller();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);

  // This page must be added before the body, because sync() and showsLoadingPlaceholder() go by
  // index: 0 is loading, 1 is the body.
  auto* loading = new QWidget(pages_);
  auto* loadingLayout = new QVBoxLayout(loading);
  progress_ = new ProgressIndicatorView(loading);
  loadingLayout->addWidget(progress_, 0, Qt::AlignCenter);
  pages_->addWidget(loading);

  body_ = new QWidget(pages_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new RepoDetailHeaderView(controller, screen_->arguments().initialRoute,
                                     [this] { screen_->selectTab(DiffViewTab::aiReview); }, body_);
  column->addWidget(header_);
  column->addWidget(new ViewDivider(body_));

  // The banner and the rule below it are separate items of the column, so sync() shows and hides
  // them as a pair; otherwise a second rule would stay under the header.
  banner_ = new Backdrop(palette.warningBannerFill, body_);
  {
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(new SymbolMark("arrow.clockwise.circle", 13, palette.tint, banner_), 0, Qt::AlignVCenter);
    row->addWidget(inkLabel(QString::fromUtf8(changesBannerText), Typography::size12(), palette.textPrimary, banner_), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    auto* refresh = new BorderedFillButton(QString::fromUtf8(refreshButtonText), palette, banner_);
    refresh->setContentsMargins(8, 3, 8, 3);
    refresh->setFont(quorvex::font(Typography::size11()));
    connect(refresh, &QAbstractButton::clicked, this, [this] { screen_->refreshDiff(); });
    refresh_ = refresh;
    row->addWidget(refresh, 0, Qt::AlignVCenter);
  }
  column->addWidget(banner_);
  bannerDivider_ = new ViewDivider(body_);
  column->addWidget(bannerDivider_);

  // Starts with default inputs; the sync() that ends the constructor fills in the real ones.
  tabBar_ = new DiffViewTabBar(DiffViewTabBarInputs{}, [this](DiffViewTab tab) { screen_->selectTab(tab); }, body_);
  column->addWidget(tabBar_);

  content_ = new QStackedWidget(body_);
  // The settings pointer is dereferenced here and again for the AI review tab, so the arguments
  // must carry one.
  diffSurface_ = new DiffSurfaceView(controller, nullptr, {}, *screen_->arguments().settings, content_);
  content_->addWidget(diffSurface_);
  selfReview_ = new SelfReviewView(
      SelfReviewInputs{},
      SelfReviewCallbacks{.onJumpToNote = [this](const UserComment& note) { screen_->jumpToNote(note); },
                          .onDelete = [this](const UserComment& note) { screen_->deleteUserComment(note); },
                          .onOpenDiff = [this] { screen_->selectTab(DiffViewTab::diff); }},
      content_);
  content_->addWidget(selfReview_);
  const auto& a = screen_->arguments();
  aiReviewTab_ = new RepoDetailAIReviewTab(
      screen_->model(), a.providerCatalog, *a.settings,
      RepoDetailAIReviewTab::Actions{
          .onOpenSettings = [this] {
            // The handler is optional: without one in the arguments, the request does nothing.
            if (screen_->arguments().onOpenSettings) screen_->arguments().onOpenSettings();
          },
          .selectActiveReview = [this](const ReviewID& id) { screen_->selectActiveReview(id); },
          .showDiff = [this] { screen_->selectTab(DiffViewTab::diff); },
          .scrollDiffTo = [this](const DiffScrollTarget& target) { screen_->scrollDiffTo(target); },
          .chooseReviewers =
              [this] {
                // The agent run is held by the review model and the active id by the screen, so
                // leaving a review means clearing both.
                screen_->model().clearAgentRun();
                screen_->activeReviewId().setValue(std::nullopt);
              }});
  // Built after the AI review tab because it takes that tab as its inner content; only this outer
  // area becomes a page of the content stack.
  aiReview_ = new RepoDetailAgentReviewArea(screen_->model(), a.providerCatalog, showRawReviewThoughts(*a.settings),
                                            aiReviewTab_, content_);
  // Out of a failed agent run: the same review again, or the picker without the failed review.
  aiReview_->setFailureActions([this] { aiReviewTab_->startReview(); },
                               [this] {
                                 screen_->model().clearAgentRun();
                                 screen_->activeReviewId().setValue(std::nullopt);
                               });
  content_->addWidget(aiReview_);
  // The one item with a stretch factor, so spare height goes to the tab's content and not to the
  // header, tab bar or path bar.
  column->addWidget(content_, 1);
  column->addWidget(new ViewDivider(body_));

  pathBar_ = new RepoDetailPathBar(
      controller,
      [this](const RepoPathSelection& selection) {
        if (screen_->arguments().onPathSelection) screen_->arguments().onPathSelection(selection);
      },
      [this](const CommitInfo& commit, const std::string& branch) {
        if (screen_->arguments().onCommitNavigation) screen_->arguments().onCommitNavigation(commit, branch);
      },
      Palette::standard(), body_);
  column->addWidget(pathBar_);
  pages_->addWidget(body_);

  // Connected only once the widgets exist, since sync() uses them without null checks.
  connect(screen_.get(), &RepoDetailScreenModel::changed, this, &RepoDetailView::sync);
  // Both holders get the new controller together. The self review is not handed it:
  // syncSelfReview() reads the comments through the model and copes with a null controller.
  connect(screen_.get(), &RepoDetailScreenModel::commentsControllerChanged, this, [this] {
    diffSurface_->setCommentsController(screen_->commentsController());
    aiReviewTab_->setCommentsController(screen_->commentsController());
  });
  // Together with the connection below this binds the target both ways; without the way back, the
  // model would keep a target that has already been reached.
  connect(screen_.get(), &RepoDetailScreenModel::pendingScrollTargetChanged, this,
          [this](const std::optional<DiffScrollTarget>& target) { diffSurface_->setPendingScrollTarget(target); });
  // The surface clears a target once it has scrolled to it.
  connect(diffSurface_, &DiffSurfaceView::pendingScrollTargetChanged, this,
          [this] { screen_->setPendingScrollTarget(diffSurface_->pendingScrollTarget()); });
  // Construction alone leaves the default inputs in place, so the first state is drawn without
  // waiting for a changed signal.
  sync();
}

// The model is a member and is destroyed after this body has run, so whatever is deleted here can
// still read it.
RepoDetailView::~RepoDetailView() {
  // The tasks first (they stop the polling and the warm-up), then the widgets that read the model.
  tasks_.reset();
  for (auto& alert : {repositoryAlert_, diffAlert_}) {
    // The QPointer is null when the alert has already deleted itself on closing, which rules out a
    // double delete.
    if (alert) delete alert.data();
  }
  // Left to QWidget's own destructor, the children would go after the members, and so after the
  // model they refer to.
  delete pages_;
  // A null value makes sync() return at once, so a signal from the model during its own
  // destruction cannot reach deleted widgets.
  pages_ = nullptr;
}

void RepoDetailView::updateDetailInputs(std::vector<ProviderDescriptor> catalog,
                                        std::optional<std::vector<ExternalAgentDescriptor>> agents) {
  // The widgets get the catalogue before the model does, because the model's call moves it away.
  aiReviewTab_->setProviderCatalog(catalog);
  aiReview_->setProviderCatalog(catalog);
  screen_->updateProviderCatalog(std::move(catalog));
  // An empty list is still passed on; only a missing one leaves the agents alone.
  if (agents) screen_->updateAgentDescriptors(std::move(*agents));
}

void RepoDetailView::leave() {
  // If the screen is hidden afterwards, hideEvent() calls disappear() a second time, so that call
  // has to bear repeating.
  tasks_->disappear();
  screen_->model().handOverRuns();
}

// Reads the page on display and not the model, so the answer is as of the last sync().
bool RepoDetailView::showsLoadingPlaceholder() const { return pages_->currentIndex() == 0; }

QWidget* RepoDetailView::tabContent() const { return content_->currentWidget(); }

void RepoDetailView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. Ignoring them here and in hideEvent() keeps the polling and the warm-up going while
  // the window is minimised.
  if (!event->spontaneous()) tasks_->appear();
}

void RepoDetailView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) tasks_->disappear();
}

void RepoDetailView::sync() {
  // A call that arrives during a pass is dropped, not queued, which stops recursion when a setter
  // or a request below makes the model signal again. The running pass still sees the new state in
  // whatever it has not read yet.
  if (syncing_ || !pages_) return;
  syncing_ = true;
  const RepoDetailController& controller = screen_->controller();
  pages_->setCurrentIndex(screen_->showsLoadingPlaceholder() ? 0 : 1);
  banner_->setVisible(controller.hasFresherChanges());
  bannerDivider_->setVisible(controller.hasFresherChanges());
  // A live run reopened before its diff has loaded is shown with its tabs from the first turn.
  const DiffReviewRun* run = screen_->model().runController();
  const bool liveRun = run != nullptr && run->isStreaming() && screen_->activeTab() == DiffViewTab::aiReview;
  tabBar_->setVisible(controller.diff() != nullptr || liveRun);
  const auto totals = screen_->diffLineTotals();
  // The last field says whether a diff is loaded, because a live run can make the bar visible
  // without one.
  tabBar_->setInputs(DiffViewTabBarInputs{screen_->activeTab(), totals.added, totals.removed,
                                          screen_->aiReviewModelText(), screen_->selfReviewNoteCount(),
                                          controller.diff() != nullptr});
  switch (screen_->activeTab()) {
    case DiffViewTab::diff: content_->setCurrentWidget(diffSurface_); break;
    case DiffViewTab::selfReview: content_->setCurrentWidget(selfReview_); break;
    case DiffViewTab::aiReview: content_->setCurrentWidget(aiReview_); break;
  }
  // Compared with the list last handed over, so an unrelated change does not reset the surface's
  // comments. The member takes its copy before the list is moved away.
  if (auto findings = screen_->diffReviewComments(); findings != shownReviewComments_) {
    shownReviewComments_ = findings;
    diffSurface_->setReviewComments(std::move(findings));
  }
  // Gathering these inputs copies comments, file lines and highlighting, so it is done only for
  // the visible tab. While hidden, the view keeps its old inputs and catches up at the first sync
  // after its tab is chosen.
  if (screen_->activeTab() == DiffViewTab::selfReview) syncSelfReview();
  syncAlert(repositoryAlert_, "Repository", controller.errorMessage(), &RepoDetailScreenModel::clearErrorMessage);
  syncAlert(diffAlert_, "Diff", controller.diffErrorMessage(), &RepoDetailScreenModel::clearDiffErrorMessage);
  // Reset by hand, so a return added anywhere above would block every later sync.
  syncing_ = false;
}

void RepoDetailView::requestNoteFileLines() {
  RepoDetailController& controller = screen_->controller();
  const DiffCommentsController* comments = screen_->commentsController();
  if (!controller.diff() || comments == nullptr) return;
  // Compared by pointer, so a newly loaded diff starts afresh even if its content is equal.
  // Holding the shared pointer also keeps the old diff alive, so a new one cannot appear at the
  // same address and pass for it.
  if (noteLinesDiff_ != controller.diff()) {
    noteLinesDiff_ = controller.diff();
    noteLinesRequested_.clear();
  }
  // A note may lie on lines no hunk holds, whose text only the file's lines have; the Diff tab reads
  // only the file it shows, so the notes' files are read here (once per diff; a reply syncs again).
  for (const UserComment& note : comments->comments()) {
    // The cached lines serve as head lines in syncSelfReview(), so a note on the other side gains
    // nothing from them.
    if (note.side != DiffSide::new_) continue;
    const DiffFile* file = fileForLocation(*controller.diff(), note.filePath, note.side);
    // An entry without lines counts as present too, so such a file is not asked for again.
    if (file == nullptr || controller.fileLineCache().contains(file->id)) continue;
    // The insertion succeeds only once per file: of three notes in one file, the first sends the
    // request and the other two do not.
    if (noteLinesRequested_.insert(file->id).second) controller.ensureFileLines(file->id);
  }
}

void RepoDetailView::syncSelfReview() {
  requestNoteFileLines();
  const RepoDetailController& controller = screen_->controller();
  SelfReviewInputs inputs;
  if (auto* comments = screen_->commentsController()) inputs.comments = comments->comments();
  inputs.diff = controller.diff();
  for (const auto& [path, lines] : controller.fileLineCache()) {
    // Entries that hold no lines are left out. The key is the one requestNoteFileLines() looks up
    // as the file's id.
    if (lines) inputs.headLinesByPath.emplace(path, *lines);
  }
  inputs.highlightedByFile = HighlightedByFile(controller.highlightedByFile().begin(), controller.highlightedByFile().end());
  // Bound by value, so the moves below empty local copies. The base comes first in the pair.
  auto [base, head] = screen_->model().reviewRefs();
  inputs.branchHead = std::move(head);
  inputs.branchBase = std::move(base);
  const auto& shown = selfReview_->inputs();
  // Each field filled above is compared, so the view is touched only on a real change. A field
  // added to the inputs needs a test here, or a change in it alone would not get through.
  if (inputs.comments == shown.comments && inputs.diff == shown.diff && inputs.headLinesByPath == shown.headLinesByPath &&
      inputs.highlightedByFile == shown.highlightedByFile && inputs.branchHead == shown.branchHead &&
      inputs.branchBase == shown.branchBase) {
    return;
  }
  selfReview_->setInputs(std::move(inputs));
}

void RepoDetailView::syncAlert(QPointer<QMessageBox>& alert, const char* title,
                               const std::optional<std::string>& message, void (RepoDetailScreenModel::*clear)()) {
  // A missing message closes the alert, a message with an alert present replaces its text, and a
  // message without one opens a new alert.
  if (!message) {
    // Closing emits finished, so `clear` runs here too, inside sync(); the guard there drops any
    // changed signal this raises.
    if (alert) alert->close();
    return;
  }
  if (alert) {
    alert->setText(QString::fromStdString(*message));
    return;
  }
  alert = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(title), QString::fromStdString(*message),
                          QMessageBox::NoButton, this);
  // By default a message box renders text that looks like HTML as rich text, which an error
  // message must not trigger.
  showAsPlainText(*alert);
  // Once the alert has deleted itself the QPointer is null, and the next message builds a new one.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  // As the only button it also stands for Escape and the window's close button, so finished is
  // emitted for those as well.
  alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
  // However the alert goes, its message is cleared; the other alert's message stays.
  connect(alert, &QDialog::finished, this, [this, clear] { (screen_.get()->*clear)(); });
  // Returns at once. A nested event loop, as exec() runs, would hold sync() here with its guard
  // still set.
  alert->open();
}

}  // namespace quorvex
