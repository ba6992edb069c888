/*
 * Shows one panel at a time for the state of a repository's AI review: setup, loading, failure, no
 * findings, overview or no reviewers. Signals from the repository model, the diff controller, the
 * review context, the notes and the reviewers panel lead to refresh(), which takes a snapshot with
 * compute() and hands it to present(). The snapshot decides whether the panel on screen stays, is
 * updated in place or is replaced by one from makePanel(). User actions travel the other way,
 * through callbacks given to the panels, into the model or the actions supplied by the owner.
 */
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"

#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "FeaturesDiff/ContentUnavailableView.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/RepoDetailModel.h"

#include <QVBoxLayout>

namespace quorvex {

// The catalogue parameter is moved into catalogue_, so reviewers_ has to be built from the member;
// the parameter is spent by then.
RepoDetailAIReviewTab::RepoDetailAIReviewTab(RepoDetailModel& model, std::vector<ProviderDescriptor> providerCatalog,
                                             SettingsStore& settings, Actions actions, QWidget* parent)
    : QWidget(parent),
      model_(model),
      catalogue_(std::move(providerCatalog)),
      settings_(settings),
      actions_(std::move(actions)),
      context_(QtMainQueue::shared()),
      reviewers_(catalogue_, model.agentDescriptors(), model.reviewerSelection()),
      column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The model holds the selection that counts. An edit in the reviewers panel is written there,
  // and refresh() copies it back only when the two differ.
  connect(&reviewers_, &ReviewersPanelModel::selectionEdited, this,
          [this](const ReviewerSelection& selection) { model_.setReviewerSelection(selection); });
  // The picker's closing lets a waiting rebuild through.
  connect(&reviewers_, &ReviewersPanelModel::changed, this, [this] {
    if (!reviewers_.showsAdd()) refresh();
  });
  connect(&model_, &RepoDetailModel::changed, this, &RepoDetailAIReviewTab::refresh);
  connect(&model_.controller(), &RepoDetailController::changed, this, &RepoDetailAIReviewTab::refresh);
  connect(&context_, &ReviewContextModel::changed, this, &RepoDetailAIReviewTab::refresh);
  // Gives the tab its first panel without waiting for a signal.
  refresh();
}

RepoDetailAIReviewTab::~RepoDetailAIReviewTab() = default;

// The member is replaced before reviewers_ is told, so a refresh set off by setCatalogue() already
// reads the new catalogue.
void RepoDetailAIReviewTab::setProviderCatalog(std::vector<ProviderDescriptor> catalogue) {
  if (catalogue == catalogue_) return;
  catalogue_ = std::move(catalogue);
  reviewers_.setCatalogue(catalogue_);
  refresh();
}

// Accepts null, after which the tab counts no notes. The old connection is cut first, so a
// replaced controller can no longer cause refreshes.
void RepoDetailAIReviewTab::setCommentsController(DiffCommentsController* comments) {
  if (comments == comments_) return;
  disconnect(commentsConnection_);
  comments_ = comments;
  if (comments) {
    commentsConnection_ = connect(comments, &DiffCommentsController::changed, this, &RepoDetailAIReviewTab::refresh);
  }
  refresh();
}

// Only sets the flag; aiReviewTabPanel() weighs it against the review's phase when the refresh
// picks a panel.
void RepoDetailAIReviewTab::setShowingRerunSetup(bool shown) {
  if (shown == showingRerunSetup_) return;
  showingRerunSetup_ = shown;
  refresh();
}

// MARK: Actions

void RepoDetailAIReviewTab::openRerunSetup() {
  // Comes before the flag is set, because that refreshes at once and the setup panel should open
  // with the review's own reviewers.
  model_.selectReviewersOfReview();
  setShowingRerunSetup(true);
}

void RepoDetailAIReviewTab::startReview() {
  // The callback carries its own copy of the action instead of this, so it does not depend on the
  // tab when the review's id arrives. An empty action is skipped.
  model_.startReview([select = actions_.selectActiveReview](const ReviewID& id) {
    if (select) select(id);
  });
}

void RepoDetailAIReviewTab::rerunReview() {
  // The phase panel shows while the restart is under way.
  setShowingRerunSetup(false);
  model_.restartReview([select = actions_.selectActiveReview](const ReviewID& id) {
    if (select) select(id);
  });
}

void RepoDetailAIReviewTab::makeSelectionDefault() { model_.makeSelectionDefault(); }

void RepoDetailAIReviewTab::cancelRunningReview() {
  // Does nothing when the model has no run. loadingInputs() offers this only for reviews that are
  // not external; those end through finishExternalReview().
  if (DiffReviewRun* run = model_.runController()) run->cancel();
}

void RepoDetailAIReviewTab::finishExternalReview() { model_.finishExternalReview(); }

// The order matters to the owner's callbacks: the diff is brought up, then the file is selected,
// and only then is the scroll requested. The line is taken as a number on the new side of the
// diff.
void RepoDetailAIReviewTab::openFindingInDiff(const std::string& path, std::int64_t line) {
  if (actions_.showDiff) actions_.showDiff();
  model_.controller().setSelectedFilePath(path);
  if (actions_.scrollDiffTo) actions_.scrollDiffTo(DiffScrollTarget(path, line, DiffSide::new_));
}

// MARK: Panels

AIReviewEmptyView* RepoDetailAIReviewTab::emptyView() const { return dynamic_cast<AIReviewEmptyView*>(current_); }
// This and the other panel accessors give null while a different kind of panel, or none, is
// current.
AIReviewLoadingView* RepoDetailAIReviewTab::loadingView() const { return dynamic_cast<AIReviewLoadingView*>(current_); }
AIReviewCompleteView* RepoDetailAIReviewTab::completeView() const {
  return dynamic_cast<AIReviewCompleteView*>(current_);
}
AIReviewOverviewView* RepoDetailAIReviewTab::overviewView() const {
  return dynamic_cast<AIReviewOverviewView*>(current_);
}

// Fills only the fields the chosen panel uses and leaves the rest at their defaults. A change the
// panel does not show therefore yields an equal snapshot, and present() keeps the widget. A new
// value shown by a panel must be added here as well as in makePanel(), or its changes may go
// unnoticed.
RepoDetailAIReviewTab::Shown RepoDetailAIReviewTab::compute() {
  const Diff* diff = model_.controller().diff().get();
  const std::vector<UserComment> noNotes;
  // Used twice: whether any such notes exist helps decide if the overview has content, and the
  // overview panel then lists them.
  const std::vector<UserComment> inDiff = selfReviewCommentsInDiff(comments_ ? comments_->comments() : noNotes, diff);
  const auto phase = model_.aiReviewPhase();
  const bool noReviewers = hasNoReviewers(catalogue_, model_.agentDescriptors());
  const ReviewMode mode = model_.activeReview() ? model_.activeReview()->mode : ReviewMode::sequential;
  DiffReviewRun* run = model_.runController();

  Shown shown;
  shown.panel = aiReviewTabPanel(showingRerunSetup_, phase,
                                 overviewHasContent(model_.reviewOverview(), model_.reviewComments(), inDiff),
                                 model_.storedFindingsRead(), noReviewers);
  switch (shown.panel) {
    case AIReviewTabPanel::rerunSetup:
    case AIReviewTabPanel::preRun: {
      const auto [base, head] = model_.reviewRefs();
      // Has to precede the reads of the warning and preview below. If the context model signals
      // from inside this call, refresh() is already running and just notes that another pass is
      // due.
      context_.update({model_.controller().diff(), base, head, model_.reviewerSelection().reviewers, catalogue_});
      shown.head = head;
      shown.base = base;
      shown.counts = changedCounts(diff);
      // The rerun setup never shows the save in progress.
      shown.isGenerating = shown.panel == AIReviewTabPanel::preRun && model_.isSavingReview();
      shown.contextWarning = context_.contextWarning();
      shown.scopePreview = context_.scopePreview();
      shown.selection = model_.reviewerSelection();
      shown.isCurrentDefault = model_.isCurrentDefault();
      shown.catalogue = catalogue_;
      shown.agents = model_.agentDescriptors();
      break;
    }
    case AIReviewTabPanel::loading:
      shown.isExternal = phase.isExternal;
      shown.reviewerLabel = loadingReviewerLabel(phase.isExternal, model_.reviewerSelection(), model_.providerCatalog(),
                                                model_.agentDescriptors());
      shown.roster = model_.reviewerRoster();
      shown.catalogue = catalogue_;
      shown.agents = model_.agentDescriptors();
      shown.mode = mode;
      // Only a run of the app's own that is streaming has a current reviewer; otherwise the field
      // stays empty.
      if (!phase.isExternal && run && run->isStreaming() && run->status().activeReviewerIndex) {
        shown.currentReviewerIndex = *run->status().activeReviewerIndex;
      }
      // The loading panel can also be chosen in a phase other than running. loadingInputs() then
      // leaves out the cancel action.
      shown.runEnded = phase.which != RepoDetailModel::AIReviewPhase::Case::running;
      // The first source that applies wins. If the phase is no longer running and the active
      // review was created at 10:00, the start is 10:00 even when reviewStartedAt() says 10:02;
      // the current time is used only when both are missing.
      if (!shown.runEnded) {
        shown.startedAt = phase.startedAt;
      } else if (model_.activeReview()) {
        shown.startedAt = model_.activeReview()->createdAt;
      } else {
        shown.startedAt = model_.reviewStartedAt().value_or(now());
      }
      shown.findingCount = static_cast<std::int64_t>(model_.reviewComments().size());
      shown.counts = changedCounts(diff);
      // A borrowed pointer: the activity belongs to the run. External reviews get null here.
      shown.activity = !phase.isExternal && run ? run->activity() : nullptr;
      break;
    // Both outcomes fill the same fields because makePanel() shows them with the same view, told
    // apart by the failure message and the cancelled flag.
    case AIReviewTabPanel::failure:
    case AIReviewTabPanel::noFindings:
      shown.comments = model_.reviewComments();
      shown.failure = phase.failure;
      shown.cancelled = phase.cancelled;
      shown.failureOffer = model_.failureOffer();
      shown.selection = model_.reviewerSelection();
      shown.catalogue = catalogue_;
      shown.agents = model_.agentDescriptors();
      break;
    case AIReviewTabPanel::overview:
      shown.summary = model_.reviewOverview().summary;
      shown.annotations = model_.reviewOverview().annotations;
      shown.comments = model_.reviewComments();
      shown.selfReviewComments = inDiff;
      shown.diff = model_.controller().diff();
      shown.catalogue = catalogue_;
      shown.agents = model_.agentDescriptors();
      shown.roster = model_.reviewerRoster();
      shown.outcomes = model_.reviewerOutcomes();
      shown.mode = mode;
      shown.selection = model_.reviewerSelection();
      shown.activity = run ? run->activity() : nullptr;
      break;
    case AIReviewTabPanel::noReviewers: break;
  }
  return shown;
}

// Brings the reviewers panel in step with the model, then presents a new snapshot. Calls made from
// inside a pass do not nest: if compute() makes the context model signal, the inner call sets
// refreshAgain_ and returns, and the loop runs once more. It ends after a pass during which nobody
// asked.
void RepoDetailAIReviewTab::refresh() {
  // A refresh asked for while one runs (the context model reports its cleared values at once) runs after.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  refreshing_ = true;
  do {
    // Cleared before the work, not after it, so a request made during this pass is kept.
    refreshAgain_ = false;
    // Compared first, so a refresh that changes neither selection nor agents leaves the panel's
    // model untouched.
    if (reviewers_.selection() != model_.reviewerSelection()) reviewers_.setSelection(model_.reviewerSelection());
    if (reviewers_.agents() != model_.agentDescriptors()) reviewers_.setAgents(model_.agentDescriptors());
    present(compute());
  } while (refreshAgain_);
  refreshing_ = false;
}

// An equal snapshot keeps the present widget. When the open picker holds back a rebuild, shown_
// deliberately stays at the old snapshot: the refresh that follows the picker's closing still sees
// the difference and builds the panel then.
void RepoDetailAIReviewTab::present(Shown shown) {
  if (built_ && shown == shown_) return;
  const bool emptyPanel = [](AIReviewTabPanel p) {
    return p == AIReviewTabPanel::preRun || p == AIReviewTabPanel::rerunSetup;
  }(shown.panel);
  // Rebuilding the pre-run panel would close the open picker; the picker has the keyboard and the mouse
  // until it closes, so the stale panel cannot be used meanwhile.
  if (built_ && emptyPanel && emptyView() && shown.panel == shown_.panel && reviewers_.showsAdd()) return;
  // Progress changes often during a review, so a loading panel that stays a loading panel gets new
  // inputs instead of being replaced. shown_ is assigned first because loadingInputs() reads from
  // it.
  if (built_ && shown.panel == AIReviewTabPanel::loading && shown_.panel == AIReviewTabPanel::loading) {
    shown_ = std::move(shown);
    if (AIReviewLoadingView* loading = loadingView()) {
      loading->setInputs(loadingInputs());
    }
    return;
  }
  // Must be stored before makePanel(), which takes its values from shown_ and not from an
  // argument.
  shown_ = std::move(shown);
  built_ = true;
  QWidget* next = makePanel();
  if (current_) {
    // The old panel may be the sender of the action that got here; it goes once that returns.
    column_->removeWidget(current_);
    current_->hide();
    current_->deleteLater();
  }
  current_ = next;
  column_->addWidget(current_, 1);
  // Shown with the old panel's going: added to a shown layout it would appear a turn later.
  current_->show();
}

// Serves both a new loading panel and the update of an existing one, so the two cannot drift
// apart. Cancelling depends on the review: an ended one gets an empty function, a running external
// one is finished, and any other has its run cancelled.
AIReviewLoadingView::Inputs RepoDetailAIReviewTab::loadingInputs() {
  return {.model = shown_.reviewerLabel,
          .reviewerRoster = shown_.roster,
          .catalog = shown_.catalogue,
          .agentNames = agentNames(shown_.agents),
          .mode = shown_.mode,
          .currentReviewerIndex = shown_.currentReviewerIndex,
          .startedAt = shown_.startedAt,
          .findingCount = shown_.findingCount,
          .changedFileCount = shown_.counts.files,
          .onCancel = shown_.runEnded     ? std::function<void()>()
                      : shown_.isExternal ? std::function<void()>([this] { finishExternalReview(); })
                                          : std::function<void()>([this] { cancelRunningReview(); }),
          .activity = shown_.activity};
}

// Builds the widget for shown_ without a parent; present() adds it to the column, which makes it a
// child of the tab.
QWidget* RepoDetailAIReviewTab::makePanel() {
  switch (shown_.panel) {
    case AIReviewTabPanel::rerunSetup:
    case AIReviewTabPanel::preRun: {
      // Setup before a first review and before a rerun share one view. A rerun restarts the review
      // and can be cancelled back to the previous panel; a first run starts a review and has no
      // cancel action.
      const bool rerun = shown_.panel == AIReviewTabPanel::rerunSetup;
      AIReviewEmptyView::Inputs inputs{
          .branchHead = shown_.head,
          .branchBase = shown_.base,
          .changedFileCount = shown_.counts.files,
          .changedLineCount = shown_.counts.lines,
          .isGenerating = shown_.isGenerating,
          .contextWarning = shown_.contextWarning,
          .scopePreview = shown_.scopePreview ? std::optional(*shown_.scopePreview) : std::nullopt,
          .selection = shown_.selection,
          .onSelectionChanged = [this](ReviewerSelection selection) { model_.setReviewerSelection(std::move(selection)); },
          .onGenerate = rerun ? std::function<void()>([this] { rerunReview(); })
                              : std::function<void()>([this] { startReview(); }),
          .onCancel = rerun ? std::function<void()>([this] { setShowingRerunSetup(false); }) : std::function<void()>(),
          .onSetDefault = [this] { makeSelectionDefault(); },
          .isCurrentDefault = shown_.isCurrentDefault,
          .reviewers = &reviewers_,
      };
      return new AIReviewEmptyView(std::move(inputs));
    }
    case AIReviewTabPanel::loading:
      return new AIReviewLoadingView(loadingInputs());
    case AIReviewTabPanel::failure:
    case AIReviewTabPanel::noFindings: {
      using Offer = RepoDetailModel::FailureOffer;
      // An agent's failure is mended by choosing again, an MCP client's model's in that client; neither in
      // the providers' settings.
      const bool choose = shown_.failureOffer == Offer::chooseReviewers && actions_.chooseReviewers;
      // Any offer other than none turns on offersSettings, but onChooseReviewers is filled only if
      // the offer is chooseReviewers and the owner supplied that action.
      return new AIReviewCompleteView({.comments = shown_.comments,
                                       .failureMessage = shown_.failure,
                                       .cancelled = shown_.cancelled,
                                       .selection = shown_.selection,
                                       .onViewInDiff =
                                           [this] {
                                             if (actions_.showDiff) actions_.showDiff();
                                           },
                                       .onRerun = [this] { openRerunSetup(); },
                                       .onOpenSettings =
                                           [this] {
                                             if (actions_.onOpenSettings) actions_.onOpenSettings();
                                           },
                                       .offersSettings = shown_.failureOffer != Offer::none,
                                       .onChooseReviewers = choose ? actions_.chooseReviewers : std::function<void()>(),
                                       .reviewers = &reviewers_});
    }
    case AIReviewTabPanel::overview:
      // The diff is copied out of the snapshot's pointer into the view's inputs, or left empty
      // when no diff is loaded.
      return new AIReviewOverviewView(
          {.summary = shown_.summary,
           .annotations = shown_.annotations,
           .comments = shown_.comments,
           .selfReviewComments = shown_.selfReviewComments,
           .diff = shown_.diff ? std::optional<Diff>(*shown_.diff) : std::nullopt,
           .running = std::nullopt,
           .catalog = shown_.catalogue,
           .agentNames = agentNames(shown_.agents),
           .reviewerRoster = shown_.roster,
           .reviewerOutcomes = shown_.outcomes,
           .mode = shown_.mode,
           .activity = shown_.activity,
           .selection = shown_.selection,
           .reviewers = &reviewers_,
           .onViewInDiff = [this](const std::string& path, std::int64_t line) { openFindingInDiff(path, line); },
           .onRerun = [this] { openRerunSetup(); }},
          settings_);
    case AIReviewTabPanel::noReviewers: return makeNoReviewers();
  }
  // Reached only for a value outside the cases above; the caller needs a widget in any event.
  return makeNoReviewers();
}

QWidget* RepoDetailAIReviewTab::makeNoReviewers() {
  auto* state = new QWidget;
  state->setObjectName(QStringLiteral("noReviewers"));
  auto* column = new QVBoxLayout(state);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Together with the stretch added last, this centres the message and button vertically.
  column->addStretch(1);
  auto* label = new ContentUnavailableView(QStringLiteral("No reviewers available"), "sparkles",
                                           QStringLiteral("Add an agent or API provider in Settings to start running reviews."));
  column->addWidget(label);
  auto* open = new BorderedFillButton(QStringLiteral("Open Settings\u2026"));
  open->setObjectName(QStringLiteral("openSettings"));
  open->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
  open->setContentsMargins(12, 0, 12, 0);
  open->setFixedHeight(30);
  connect(open, &QAbstractButton::clicked, this, [this] {
    if (actions_.onOpenSettings) actions_.onOpenSettings();
  });
  column->addWidget(open, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return state;
}

}  // namespace quorvex
