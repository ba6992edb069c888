// The agents the user added as reviewers (a name, a command and arguments), kept in
// "external-agents.json" in the data folder, and the combined list of built-in and user agents.
//
// The file is the shared truth: every lookup, snapshot, add and remove reads it again, under the
// store's lock (several stores over one file may exist; the last writer wins); making a store reads
// nothing. It is read as a data file (readDataFile): never through a link, never a named pipe or a
// device, at most maxFileBytes. A file that exists but cannot be read or decoded reads as no user
// agents, and before anything is written over it, it is kept aside as
// "external-agents.json.unreadable-<time>" (logged), so the user's agents are never silently lost.
// One that is not read at all is logged with a sentence naming it. Writes are atomic,
// pretty-printed with sorted keys.
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderACP/ExternalAgentCatalog.h"
#include "PlatformFoundation/Json.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {

class ExternalAgentStore {
 public:
  struct StoredAgent {
    std::string id;
    std::string name;
    std::string command;
    std::vector<std::string> arguments;
    friend bool operator==(const StoredAgent&, const StoredAgent&) = default;
  };

  /// An empty name or command; `field()` is "name" or "command".
  class StoreError : public std::runtime_error {
   public:
    [[nodiscard]] static StoreError emptyField(std::string field);
    [[nodiscard]] const std::string& field() const noexcept { return field_; }

   private:
    explicit StoreError(std::string field);
    std::string field_;
  };

  /// The most the agents file may hold (a few agents take a few hundred bytes).
  static constexpr std::size_t maxFileBytes = std::size_t{1024} * 1024;

  /// <data folder of the bundle id>/external-agents.json (the folder is created). Throws
  /// std::filesystem::filesystem_error.
  [[nodiscard]] static std::filesystem::path defaultFileURL(const std::string& bundleIdentifier);

  ExternalAgentStore(std::filesystem::path fileURL, const ExternalAgentCatalog& builtin,
                     std::function<void(const std::string&)> log = {});

  /// The agents of the file; empty when it is missing, unreadable or not a valid document. Never fails.
  [[nodiscard]] static std::vector<StoredAgent> load(const std::filesystem::path& fileURL);

  /// A built-in agent's base specification, or a user agent's command and arguments (no environment,
  /// session/close, warming allowed).
  [[nodiscard]] std::optional<ExternalAgentLaunchSpec> launchSpec(const ReviewerID& reviewer);
  [[nodiscard]] std::optional<AgentRemediation> remediation(const ReviewerID& reviewer);
  [[nodiscard]] ExternalAgentCatalogSnapshot reloadedSnapshot();
  /// Trims name and command; throws StoreError for an empty one, or the write error.
  ExternalAgentCatalogSnapshot add(const std::string& name, const std::string& command,
                                   const std::vector<std::string>& arguments);
  /// Drops every user agent with that id. Throws the write error.
  ExternalAgentCatalogSnapshot remove(const ReviewerID& reviewer);
  /// Why the file was not read, as a sentence naming it (a link, a named pipe, too large); none when
  /// it was read or is missing. Reads it again.
  [[nodiscard]] std::optional<std::string> readProblem();

  /// Lower-cased; every run of characters other than letters and numbers becomes one "-", none at the
  /// ends; "agent" when nothing is left.
  [[nodiscard]] static std::string slug(std::string_view name);

 private:
  // All below run with the lock held.
  void reload();
  [[nodiscard]] const StoredAgent* find(const ReviewerID& reviewer) const;
  [[nodiscard]] ExternalAgentCatalogSnapshot snapshot() const;
  [[nodiscard]] std::string makeID(const std::string& name) const;
  void save();

  const std::filesystem::path fileURL_;
  const ExternalAgentCatalog& builtin_;
  const std::function<void(const std::string&)> log_;
  std::mutex mutex_;  // guards the two fields below; held only while reading, changing or writing them
  std::vector<StoredAgent> userAgents_;
  /// The file exists but could not be read or decoded at the last reload.
  bool fileUnreadable_ = false;
  std::optional<std::string> refusal_;
};

template <>
struct JsonCoding<ExternalAgentStore::StoredAgent> {
  static ExternalAgentStore::StoredAgent decode(const Json& value, std::string_view path);
  static Json encode(const ExternalAgentStore::StoredAgent& agent);
};

}  // namespace quorvex
