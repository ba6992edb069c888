/*
 * Keeps the list of external agents with an availability and an on/off flag for each, and signals
 * `changed` when these move. Slow work, such as reading the agents, probing, signing in, adding
 * and removing, runs on the background executor, and its reply updates the state through the main
 * queue. A refresh first adopts the agents it read and then probes each of them, so the probes
 * cover the new list. The availability and flag maps are keyed by reviewer id and are rebuilt
 * together whenever a snapshot is adopted.
 */
#include "FeaturesAgentReview/ExternalAgentsSettingsModel.h"

#include <utility>

namespace quorvex {

// `switchedOn_` keeps every enabled id, including those without a descriptor yet, so an agent that
// a later refresh brings in can start switched on.
ExternalAgentsSettingsModel::ExternalAgentsSettingsModel(std::vector<ExternalAgentDescriptor> descriptors,
                                                         std::unordered_set<ReviewerID> removableIDs,
                                                         const std::unordered_set<ReviewerID>& enabledIDs,
                                                         std::shared_ptr<ExternalAgentAvailabilityProbe> probe,
                                                         Flows flows, MainQueue& mainQueue, QObject* parent)
    : QObject(parent),
      descriptors_(std::move(descriptors)),
      removableIDs_(std::move(removableIDs)),
      switchedOn_(enabledIDs),
      probe_(std::move(probe)),
      flows_(std::move(flows)),
      mainQueue_(mainQueue) {
  for (const auto& descriptor : descriptors_) {
    // Until a probe has answered, an agent counts as being checked, and `canEnable` refuses it.
    availability_.insert_or_assign(descriptor.reviewerId, ExternalAgentAvailability::checking());
    enabled_.insert_or_assign(descriptor.reviewerId, enabledIDs.contains(descriptor.reviewerId));
  }
}

// The replies capture `this` and are posted with this token, so it is cancelled before the members
// go.
ExternalAgentsSettingsModel::~ExternalAgentsSettingsModel() { alive_.cancel(); }

std::optional<ExternalAgentAvailability> ExternalAgentsSettingsModel::availabilityOf(const ReviewerID& id) const {
  auto found = availability_.find(id);
  if (found == availability_.end()) return std::nullopt;
  return found->second;
}

void ExternalAgentsSettingsModel::storeAvailability(const ReviewerID& id, ExternalAgentAvailability availability) {
  auto found = availability_.find(id);
  // Storing an equal value sends no signal, so repeated checks do not redraw the views.
  if (found != availability_.end() && found->second == availability) return;
  availability_.insert_or_assign(id, std::move(availability));
  emit changed();
}

void ExternalAgentsSettingsModel::refresh(Completion completion) {
  for (const auto& descriptor : descriptors_) storeAvailability(descriptor.reviewerId, ExternalAgentAvailability::checking());
  // Without a reader the present list is probed as it stands.
  if (!flows_.readAgents) return probeAll(std::move(completion));
  postAndReply(BackgroundExecutor::shared(), [read = flows_.readAgents] { return read(); }, mainQueue_, alive_.token(),
               [this, completion = std::move(completion)](JobResult<AgentsRead> result) mutable {
                 // A failed read leaves the list and the last file problem as they were; the
                 // probing below happens either way.
                 if (result) {
                   fileProblem_ = std::move(result.value().fileProblem);
                   // Must come before `probeAll`, which walks `descriptors_`.
                   adoptSnapshot(result.value().snapshot, switchedOn_);
                 }
                 probeAll(std::move(completion));
               });
}

void ExternalAgentsSettingsModel::probeAll(Completion completion) {
  // With no agents there is no reply to count down, so the completion is called here.
  if (descriptors_.empty()) {
    if (completion) completion();
    return;
  }
  // Shared by all the replies, which arrive through the main queue, so a plain counter is enough.
  // With three agents it goes 3, 2, 1, 0, and the reply that reaches 0 calls the completion,
  // whatever the order of the answers.
  auto remaining = std::make_shared<std::size_t>(descriptors_.size());
  auto done = std::make_shared<Completion>(std::move(completion));
  for (const auto& descriptor : descriptors_) {
    // The job copies the probe pointer and the id, so the background thread does not touch the
    // model's members.
    postAndReply(
        BackgroundExecutor::shared(), [probe = probe_, id = descriptor.reviewerId] { return probe->availability(id); },
        mainQueue_, alive_.token(),
        [this, id = descriptor.reviewerId, remaining, done](JobResult<ExternalAgentAvailability> result) {
          if (result) storeAvailability(id, std::move(result).value());
          // Failed probes are counted too; otherwise the completion would never come.
          if (--*remaining == 0 && *done) (*done)();
        });
  }
}

void ExternalAgentsSettingsModel::recheck(const ExternalAgentDescriptor& descriptor, Completion completion) {
  storeAvailability(descriptor.reviewerId, ExternalAgentAvailability::checking());
  postAndReply(
      BackgroundExecutor::shared(), [probe = probe_, id = descriptor.reviewerId] { return probe->availability(id); },
      mainQueue_, alive_.token(),
      [this, id = descriptor.reviewerId, completion = std::move(completion)](JobResult<ExternalAgentAvailability> result) {
        if (result) storeAvailability(id, std::move(result).value());
        if (completion) completion();
      });
}

// The outcome of the sign-in itself is not looked at: the availability probed afterwards tells
// whether it helped. Without a sign-in flow the job does nothing and the recheck still follows.
void ExternalAgentsSettingsModel::signIn(const ExternalAgentDescriptor& descriptor, Completion completion) {
  postAndReply(
      BackgroundExecutor::shared(),
      [signIn = flows_.signIn, descriptor] {
        if (signIn) signIn(descriptor);
      },
      mainQueue_, alive_.token(),
      [this, descriptor, completion = std::move(completion)](JobResult<void>) mutable {
        recheck(descriptor, std::move(completion));
      });
}

void ExternalAgentsSettingsModel::setEnabled(bool enabled, const ReviewerID& id) {
  // Only switching on needs an available agent; switching off is accepted at any time.
  if (enabled && !canEnable(id)) return;
  auto found = enabled_.find(id);
  const bool differs = found == enabled_.end() || found->second != enabled;
  enabled_.insert_or_assign(id, enabled);
  if (enabled) {
    // Kept in step with `enabled_`, because a refresh consults this set for agents that have no
    // flag yet.
    switchedOn_.insert(id);
  } else {
    switchedOn_.erase(id);
  }
  if (differs) emit changed();
  // Called even when the flag did not differ, unlike the signal, and after the model already holds
  // the new value.
  if (flows_.setEnabled) flows_.setEnabled(id, enabled);
}

bool ExternalAgentsSettingsModel::isEnabled(const ReviewerID& id) const {
  auto found = enabled_.find(id);
  return found != enabled_.end() && found->second;
}

bool ExternalAgentsSettingsModel::canEnable(const ReviewerID& id) const {
  auto found = availability_.find(id);
  // Any state other than available refuses, as does an unknown id.
  return found != availability_.end() && found->second == ExternalAgentAvailability::available();
}

void ExternalAgentsSettingsModel::addAgent(const std::string& name, const std::string& command,
                                           const std::vector<std::string>& arguments, FailableCompletion completion) {
  // Without a flow nothing is added, and the completion receives no error.
  if (!flows_.addAgent) {
    if (completion) completion(nullptr);
    return;
  }
  postAndReply(
      BackgroundExecutor::shared(),
      [add = flows_.addAgent, name, command, arguments] { return add(name, command, arguments); }, mainQueue_,
      alive_.token(),
      [this, completion = std::move(completion)](JobResult<ExternalAgentCatalogSnapshot> result) mutable {
        if (!result) {
          if (completion) completion(result.error());
          return;
        }
        // Shows the new agent at once as being checked; the refresh then probes it. The completion
        // waits for those probes and reports no error, since the adding itself succeeded.
        applySnapshot(result.value());
        refresh([completion = std::move(completion)] {
          if (completion) completion(nullptr);
        });
      });
}

void ExternalAgentsSettingsModel::removeAgent(const ReviewerID& id, FailableCompletion completion) {
  // Agents outside `removableIDs_` are left alone, and the completion then receives no error.
  if (!flows_.removeAgent || !removableIDs_.contains(id)) {
    if (completion) completion(nullptr);
    return;
  }
  postAndReply(
      BackgroundExecutor::shared(), [remove = flows_.removeAgent, id] { return remove(id); }, mainQueue_,
      alive_.token(),
      [this, completion = std::move(completion)](JobResult<ExternalAgentCatalogSnapshot> result) {
        if (result) applySnapshot(result.value());
        if (completion) completion(result.error());
      });
}

void ExternalAgentsSettingsModel::applySnapshot(const ExternalAgentCatalogSnapshot& snapshot) {
  // The empty set means that agents new to the model start switched off, while known ones keep
  // their flag.
  adoptSnapshot(snapshot, {});
}

// Replaces the list while carrying over what is known about agents that stay. If A is available
// and on, and the snapshot holds A and B with B in `switchedOn`, A keeps both values and B starts
// as checking and on. An existing flag wins over `switchedOn`.
void ExternalAgentsSettingsModel::adoptSnapshot(const ExternalAgentCatalogSnapshot& snapshot,
                                                const std::unordered_set<ReviewerID>& switchedOn) {
  descriptors_ = snapshot.descriptors;
  removableIDs_ = snapshot.removableIDs;
  // Fresh maps are filled from the old ones, so agents missing from the snapshot drop out of both.
  std::unordered_map<ReviewerID, ExternalAgentAvailability> availability;
  std::unordered_map<ReviewerID, bool> enabled;
  for (const auto& descriptor : descriptors_) {
    const ReviewerID& id = descriptor.reviewerId;
    auto known = availability_.find(id);
    availability.insert_or_assign(id, known != availability_.end() ? known->second : ExternalAgentAvailability::checking());
    auto flag = enabled_.find(id);
    enabled.insert_or_assign(id, flag != enabled_.end() ? flag->second : switchedOn.contains(id));
  }
  availability_ = std::move(availability);
  enabled_ = std::move(enabled);
  // Sent once, after the list and both maps agree, so listeners do not see a mixture.
  emit changed();
}

}  // namespace quorvex
