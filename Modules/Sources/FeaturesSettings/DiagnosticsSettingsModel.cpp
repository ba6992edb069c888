/*
 * Runs one log export at a time in the background and publishes its progress as a single state
 * value. The reply comes back through the main queue, so the state is not touched from the
 * background job.
 */
#include "FeaturesSettings/DiagnosticsSettingsModel.h"

#include "FeaturesSettings/SettingsErrors.h"

namespace quorvex {

DiagnosticsSettingsModel::DiagnosticsSettingsModel(ExportAction exportAction, RevealAction revealAction,
                                                   MainQueue& mainQueue, QObject* parent)
    : QObject(parent), exportAction_(std::move(exportAction)), revealAction_(std::move(revealAction)), mainQueue_(mainQueue) {}

// An export that is still running finishes its file; its result no longer reaches this model.
DiagnosticsSettingsModel::~DiagnosticsSettingsModel() { life_.cancel(); }

void DiagnosticsSettingsModel::setState(DiagnosticsExportState state) {
  if (state == state_) return;
  state_ = std::move(state);
  emit changed();
}

void DiagnosticsSettingsModel::exportLogs(std::function<void()> completion) {
  if (isExporting()) return;
  // Set before the job is posted, so a second call made meanwhile returns at the `isExporting`
  // check.
  setState({DiagnosticsExportState::Kind::exporting, {}, {}});
  // The job holds its own copy of the action and never uses `this`, so it can outlive the model;
  // the reply does use `this` and is tied to the `life_` token.
  postAndReply(BackgroundExecutor::shared(), [action = exportAction_] { return action(); }, mainQueue_, life_.token(),
               [this, completion = std::move(completion)](JobResult<std::filesystem::path> result) {
                 if (result) {
                   setState({DiagnosticsExportState::Kind::exported, std::move(result).value(), {}});
                 } else {
                   setState({DiagnosticsExportState::Kind::failed, {}, describeError(result.error())});
                 }
                 // Runs after the state has settled, so the callback sees the result and may start
                 // another export.
                 if (completion) completion();
               });
}

void DiagnosticsSettingsModel::revealExport() {
  if (state_.kind != DiagnosticsExportState::Kind::exported) return;
  revealAction_(state_.file);
}

}  // namespace quorvex
