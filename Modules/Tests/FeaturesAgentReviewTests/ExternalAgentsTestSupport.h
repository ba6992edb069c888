// Fixtures of the external agents settings tests: a catalogue of two built-in agents and one of the
// user's, a probe with scripted answers that can be held back, and flows that record their calls.
#pragma once

#include "FeaturesAgentReview/ExternalAgentsSettingsModel.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::testing {

// Replaces the availability probe and the agents store with scripted ones, so that the settings
// tests decide each outcome. The fixture's model() joins its catalogue, the shared probe and the
// recording flows into a settings model; the model calls back into the probe and flows, and the
// tests then read the records. The flows capture the fixture by pointer, so it must stay in place
// and outlive each model it made.
class ScriptedProbe final : public ExternalAgentAvailabilityProbe {
 public:
  ExternalAgentAvailability availability(const ReviewerID& reviewer) const override {
    // Counted before the wait, so a held probe already shows in count().
    ++count_;
    if (held_) released_.wait();
    auto found = answers.find(reviewer.rawValue);
    return found != answers.end() ? found->second : ExternalAgentAvailability::available();
  }
  [[nodiscard]] int count() const { return count_.load(); }
  /// Holds every answer until releaseAnswers(); once per probe.
  void holdAnswers() { held_ = true; }
  // A promise takes one value, so a second call throws. held_ stays true, but later waits return
  // at once.
  void releaseAnswers() { release_.set_value(); }

  /// Answers by reviewer id; agents without one are available. Set while no probe runs.
  std::map<std::string, ExternalAgentAvailability> answers;

 private:
  mutable std::atomic<int> count_{0};
  std::atomic<bool> held_{false};
  std::promise<void> release_;
  // Shared so that several probes can wait together. It is built from release_ and must be
  // declared after it.
  std::shared_future<void> released_ = release_.get_future().share();
};

struct AgentsFixture {
  static inline const ReviewerID claude{"acp/claude"};
  static inline const ReviewerID codex{"acp/codex"};
  static inline const ReviewerID mine{"acp/mine"};

  AgentsFixture() {
    probe->answers = {{"acp/claude", ExternalAgentAvailability::available()},
                      {"acp/codex", ExternalAgentAvailability::notInstalled()},
                      {"acp/mine", ExternalAgentAvailability::notLoggedIn("Run mine login")}};
  }

  // Without store flows, addAgent and removeAgent remain empty functions.
  std::unique_ptr<ExternalAgentsSettingsModel> model(MainQueue& mainQueue, std::unordered_set<ReviewerID> enabledIDs,
                                                     bool withStoreFlows = true) {
    ExternalAgentsSettingsModel::Flows flows;
    flows.signIn = [this](const ExternalAgentDescriptor& agent) { signedIn.push_back(agent.reviewerId.rawValue); };
    flows.setEnabled = [this](const ReviewerID& id, bool on) { enabledCalls.emplace_back(id, on); };
    if (withStoreFlows) {
      flows.addAgent = [this](const std::string& name, const std::string& command,
                              const std::vector<std::string>& arguments) {
        // For example "New", "new-agent" and two arguments are recorded as
        // "New|new-agent|--acp|--quiet". A refused call is recorded too, because the throw comes
        // afterwards.
        std::string call = name + "|" + command;
        for (const auto& argument : arguments) call += "|" + argument;
        added.push_back(call);
        if (failAdd) throw std::runtime_error("Name must not be empty.");
        // Works on a copy, so the fixture's own catalogue keeps its three agents.
        ExternalAgentCatalogSnapshot next = catalog;
        next.descriptors.push_back(ExternalAgentDescriptor{ReviewerID("acp/new"), "New"});
        next.removableIDs.insert(ReviewerID("acp/new"));
        return next;
      };
      flows.removeAgent = [this](const ReviewerID& id) {
        removed.push_back(id.rawValue);
        if (failRemove) throw std::runtime_error("The agents file cannot be written.");
        ExternalAgentCatalogSnapshot next = catalog;
        std::erase_if(next.descriptors, [&](const ExternalAgentDescriptor& d) { return d.reviewerId == id; });
        next.removableIDs.erase(id);
        return next;
      };
    }
    return std::make_unique<ExternalAgentsSettingsModel>(catalog.descriptors, catalog.removableIDs, enabledIDs, probe,
                                                         std::move(flows), mainQueue);
  }

  // The order matters: a test takes descriptors[2] as the user's agent.
  ExternalAgentCatalogSnapshot catalog{
      {{claude, "Claude Code"}, {codex, "Codex"}, {mine, "My Local Agent"}},
      {mine},
  };
  std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
  std::vector<std::string> signedIn;
  std::vector<std::pair<ReviewerID, bool>> enabledCalls;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  // Read at each call, so a test can set it after the model is built.
  bool failAdd = false;
  bool failRemove = false;
};

}  // namespace quorvex::testing
