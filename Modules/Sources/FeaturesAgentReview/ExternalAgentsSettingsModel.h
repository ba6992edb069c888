// The state behind the external-agents settings pane: the agents that may review, whether each can be
// used on this machine (its probed availability), whether the user offers it as a reviewer, and which
// ones the user added (and may remove). It persists nothing: the flows it is built with carry each
// change to the application's stores, and their answers are folded back in.
//
// A model on the main thread. Reading the agents, probes, sign-in, add and remove run on the background
// executor; their answers are applied on the main thread, then the operation's completion runs. A
// refresh reads the agents again first (when it has a read flow), then probes every agent; the probes
// run side by side and land agent by agent. An agent first seen in a read is on when its id was
// switched on. The enable flow runs on the main thread. Add and remove pass a flow's error to their
// completion and change nothing then.
//
//   ExternalAgentsSettingsModel agents(snapshot.descriptors, snapshot.removableIDs, enabledIDs, probe,
//                                      flows, mainQueue);
//   agents.refresh();
//   agents.setEnabled(true, reviewerId);
//   agents.addAgent("Mine", "my-agent", {"--acp"}, [](std::exception_ptr error) { ... });
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvex {

class ExternalAgentsSettingsModel : public QObject {
  Q_OBJECT

 public:
  /// What a read of the agents found.
  struct AgentsRead {
    ExternalAgentCatalogSnapshot snapshot;
    /// Why the agents file was not read, as a sentence naming it; none when it was read or is missing.
    std::optional<std::string> fileProblem;
  };

  /// The operations that carry changes to the stores. Sign-in, add and remove are called off the main
  /// thread (they may block); enable on the main thread. Only sign-in is required.
  struct Flows {
    std::function<void(const ExternalAgentDescriptor&)> signIn;
    std::function<void(const ReviewerID&, bool)> setEnabled;
    /// Validates and stores a user agent; throws to refuse.
    std::function<ExternalAgentCatalogSnapshot(const std::string& name, const std::string& command,
                                               const std::vector<std::string>& arguments)>
        addAgent;
    /// Deletes a user agent; throws to refuse.
    std::function<ExternalAgentCatalogSnapshot(const ReviewerID&)> removeAgent;
    /// Reads the agents again; none: refresh only probes the agents it has.
    std::function<AgentsRead()> readAgents;
  };

  using Completion = std::function<void()>;
  /// Receives the flow's error, null on success.
  using FailableCompletion = std::function<void(std::exception_ptr error)>;

  ExternalAgentsSettingsModel(std::vector<ExternalAgentDescriptor> descriptors,
                              std::unordered_set<ReviewerID> removableIDs,
                              const std::unordered_set<ReviewerID>& enabledIDs,
                              std::shared_ptr<ExternalAgentAvailabilityProbe> probe, Flows flows, MainQueue& mainQueue,
                              QObject* parent = nullptr);
  /// Replies of work still running are dropped.
  ~ExternalAgentsSettingsModel() override;

  [[nodiscard]] const std::vector<ExternalAgentDescriptor>& descriptors() const noexcept { return descriptors_; }
  [[nodiscard]] const std::unordered_map<ReviewerID, ExternalAgentAvailability>& availability() const noexcept {
    return availability_;
  }
  [[nodiscard]] const std::unordered_set<ReviewerID>& removableIDs() const noexcept { return removableIDs_; }
  /// The last read's sentence about the agents file; none before the first read.
  [[nodiscard]] const std::optional<std::string>& fileProblem() const noexcept { return fileProblem_; }
  [[nodiscard]] const std::unordered_map<ReviewerID, bool>& enabled() const noexcept { return enabled_; }
  /// The agent's availability entry, or none.
  [[nodiscard]] std::optional<ExternalAgentAvailability> availabilityOf(const ReviewerID& id) const;

  /// Reads the agents again (with a read flow), then probes every agent; `completion` runs when every
  /// answer has been stored.
  void refresh(Completion completion = {});
  /// Probes one agent again.
  void recheck(const ExternalAgentDescriptor& descriptor, Completion completion = {});
  /// The sign-in flow, then a new probe of the agent.
  void signIn(const ExternalAgentDescriptor& descriptor, Completion completion = {});
  /// Turning on is refused unless the agent is available; turning off always works.
  void setEnabled(bool enabled, const ReviewerID& id);
  [[nodiscard]] bool isEnabled(const ReviewerID& id) const;
  [[nodiscard]] bool canEnable(const ReviewerID& id) const;
  [[nodiscard]] bool canAddAgents() const noexcept { return static_cast<bool>(flows_.addAgent); }
  [[nodiscard]] bool canRemoveAgents() const noexcept { return static_cast<bool>(flows_.removeAgent); }
  /// The add flow (strings passed as typed), its snapshot, then a refresh of every agent. Without an add
  /// flow completes at once without error.
  void addAgent(const std::string& name, const std::string& command, const std::vector<std::string>& arguments,
                FailableCompletion completion = {});
  /// The remove flow for a user-added agent, then its snapshot (no refresh). Without a remove flow, or
  /// for a built-in agent, completes at once without error.
  void removeAgent(const ReviewerID& id, FailableCompletion completion = {});
  /// Takes the snapshot's agents: those that stay keep their availability and flag, new ones are
  /// `checking` and off, those gone leave both maps.
  void applySnapshot(const ExternalAgentCatalogSnapshot& snapshot);

 signals:
  void changed();

 private:
  void storeAvailability(const ReviewerID& id, ExternalAgentAvailability availability);
  void probeAll(Completion completion);
  /// applySnapshot, with the agents it had not listed before on when `switchedOn` holds them.
  void adoptSnapshot(const ExternalAgentCatalogSnapshot& snapshot, const std::unordered_set<ReviewerID>& switchedOn);

  std::vector<ExternalAgentDescriptor> descriptors_;
  std::unordered_map<ReviewerID, ExternalAgentAvailability> availability_;
  std::unordered_set<ReviewerID> removableIDs_;
  std::unordered_map<ReviewerID, bool> enabled_;
  /// The ids switched on, as given and as set since.
  std::unordered_set<ReviewerID> switchedOn_;
  std::optional<std::string> fileProblem_;
  std::shared_ptr<ExternalAgentAvailabilityProbe> probe_;
  Flows flows_;
  MainQueue& mainQueue_;
  CancelSource alive_;
};

}  // namespace quorvex
