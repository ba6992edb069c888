/*
 * Merges the fixed built-in agents with user agents kept in one JSON file. Lookups ask the
 * built-in catalogue first and go to the file only for ids it does not know. Every locked
 * operation follows the same path: take the mutex, reload() to replace the in-memory list, then
 * search or change that list, and for a change save() before returning a snapshot. The in-memory
 * list is thus just a working copy, and the unreadable flag set by reload() tells save() whether
 * the old file must be moved aside first.
 */
#include "ProviderACP/ExternalAgentStore.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/DataFile.h"
#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/Time.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace quorvex {
namespace {

struct LoadResult {
  std::vector<ExternalAgentStore::StoredAgent> agents;
  // Set for both a refused read and a failed decode; save() relies on it to keep the old file.
  bool unreadable = false;
  /// Why it was not read at all: a sentence naming the file.
  std::optional<std::string> refusal;
};

LoadResult read(const std::filesystem::path& fileURL) {
  std::optional<std::string> bytes;
  try {
    bytes = readDataFile(fileURL, ExternalAgentStore::maxFileBytes);
  } catch (const DataFileError& error) {
    return {{}, true, error.what()};
  }
  // No file is an ordinary empty list, not an unreadable one, so save() has nothing to move aside.
  if (!bytes) return {};
  try {
    auto document = parseJson(*bytes);
    const JsonObjectReader reader(document);
    // The list decodes as a whole: one agent that fails to decode makes the entire file count as
    // unreadable.
    return {reader.required<std::vector<ExternalAgentStore::StoredAgent>>("agents"), false, std::nullopt};
  } catch (const JsonError&) {
    // Undecodable content carries no refusal, so reload() logs nothing for it and readProblem()
    // returns none.
    return {{}, true, std::nullopt};
  }
}

std::string trimmed(const std::string& text) {
  return std::string(text::trim(text, text::TrimSet::whitespacesAndNewlines));
}

}  // namespace

// The base class is built before field_, so the message copies the text before it is moved away.
// For "name" it reads emptyField(name).
ExternalAgentStore::StoreError::StoreError(std::string field)
    : std::runtime_error("emptyField(" + field + ")"), field_(std::move(field)) {}

ExternalAgentStore::StoreError ExternalAgentStore::StoreError::emptyField(std::string field) {
  return StoreError(std::move(field));
}

std::filesystem::path ExternalAgentStore::defaultFileURL(const std::string& bundleIdentifier) {
  return applicationDataDirectory(bundleIdentifier) / "external-agents.json";
}

// The catalogue is held by reference and must outlive the store. An empty log function becomes a
// no-op, because calling an empty std::function would throw.
ExternalAgentStore::ExternalAgentStore(std::filesystem::path fileURL, const ExternalAgentCatalog& builtin,
                                       std::function<void(const std::string&)> log)
    : fileURL_(std::move(fileURL)), builtin_(builtin), log_(log ? std::move(log) : [](const std::string&) {}) {}

// Takes no lock and drops the flag and the refusal, so callers cannot tell a missing file from an
// unreadable one.
std::vector<ExternalAgentStore::StoredAgent> ExternalAgentStore::load(const std::filesystem::path& fileURL) {
  return read(fileURL).agents;
}

void ExternalAgentStore::reload() {
  auto result = read(fileURL_);
  userAgents_ = std::move(result.agents);
  fileUnreadable_ = result.unreadable;
  // Said once per cause, not at every lookup.
  if (result.refusal && result.refusal != refusal_) log_("acp: " + *result.refusal);
  // Remembered even when empty: after one good read, the same refusal is logged again if it comes
  // back.
  refusal_ = std::move(result.refusal);
}

std::optional<std::string> ExternalAgentStore::readProblem() {
  std::lock_guard lock(mutex_);
  reload();
  return refusal_;
}

// The pointer goes into userAgents_, so it holds only until the next reload() or change, and only
// under the lock. With duplicate ids the first one wins.
const ExternalAgentStore::StoredAgent* ExternalAgentStore::find(const ReviewerID& reviewer) const {
  for (const auto& agent : userAgents_) {
    if (agent.id == reviewer.rawValue) return &agent;
  }
  return nullptr;
}

std::optional<ExternalAgentLaunchSpec> ExternalAgentStore::launchSpec(const ReviewerID& reviewer) {
  // Answered without the lock or the file, so a user agent in the file with a built-in's id cannot
  // replace it.
  if (auto builtin = builtin_.baseLaunchSpec(reviewer)) return builtin;
  std::lock_guard lock(mutex_);
  reload();
  const auto* agent = find(reviewer);
  if (agent == nullptr) return std::nullopt;
  // Command and arguments are copied here, while the lock still protects the agent they come from.
  return ExternalAgentLaunchSpec{agent->command, agent->arguments, {}, ExternalAgentSessionCleanup::close, true};
}

std::optional<AgentRemediation> ExternalAgentStore::remediation(const ReviewerID& reviewer) {
  if (auto builtin = builtin_.remediation(reviewer)) return builtin;
  std::lock_guard lock(mutex_);
  reload();
  const auto* agent = find(reviewer);
  if (agent == nullptr) return std::nullopt;
  return AgentRemediation{agent->name, agent->command, std::nullopt, std::nullopt};
}

ExternalAgentCatalogSnapshot ExternalAgentStore::reloadedSnapshot() {
  std::lock_guard lock(mutex_);
  reload();
  return snapshot();
}

// Built-ins come first, then user agents in file order. Only user ids go into removableIDs.
ExternalAgentCatalogSnapshot ExternalAgentStore::snapshot() const {
  ExternalAgentCatalogSnapshot result;
  result.descriptors = builtin_.descriptors();
  for (const auto& agent : userAgents_) {
    result.descriptors.push_back(ExternalAgentDescriptor{ReviewerID(agent.id), agent.name});
    result.removableIDs.insert(ReviewerID(agent.id));
  }
  return result;
}

ExternalAgentCatalogSnapshot ExternalAgentStore::add(const std::string& name, const std::string& command,
                                                     const std::vector<std::string>& arguments) {
  const auto cleanName = trimmed(name);
  const auto cleanCommand = trimmed(command);
  // Checked before the lock and the reload, so a rejected agent leaves both list and file
  // untouched.
  if (cleanName.empty()) throw StoreError::emptyField("name");
  if (cleanCommand.empty()) throw StoreError::emptyField("command");
  std::lock_guard lock(mutex_);
  // Another store (the settings pane of another window) may have written since we read.
  reload();
  userAgents_.push_back(StoredAgent{makeID(cleanName), cleanName, cleanCommand, arguments});
  // If this throws, the new agent stays in memory only until the next reload() replaces the list.
  save();
  return snapshot();
}

ExternalAgentCatalogSnapshot ExternalAgentStore::remove(const ReviewerID& reviewer) {
  std::lock_guard lock(mutex_);
  reload();
  // Built-in agents are not in this list, so passing a built-in's id does not take it out of the
  // catalogue.
  std::erase_if(userAgents_, [&](const StoredAgent& agent) { return agent.id == reviewer.rawValue; });
  save();
  return snapshot();
}

// Needs a freshly reloaded list, or it could hand out an id another store has already written. The
// lowest free number is used: with "my-agent" and "my-agent-3" taken, the next "My Agent" ends in
// "my-agent-2".
std::string ExternalAgentStore::makeID(const std::string& name) const {
  const std::string base = std::string(ReviewerID::acpProviderId) + "/" + slug(name);
  std::set<std::string> taken;
  for (const auto& descriptor : builtin_.descriptors()) taken.insert(descriptor.reviewerId.rawValue);
  for (const auto& agent : userAgents_) taken.insert(agent.id);
  if (!taken.count(base)) return base;
  for (int suffix = 2;; ++suffix) {
    auto candidate = base + "-" + std::to_string(suffix);
    if (!taken.count(candidate)) return candidate;
  }
}

std::string ExternalAgentStore::slug(std::string_view name) {
  std::string slug;
  bool pendingDash = false;
  const std::string lowered = text::lowercased(name);
  for (auto [offset, length, scalar] : text::ScalarView(lowered)) {
    (void)offset;
    (void)length;
    const auto group = text::generalCategoryGroup(scalar);
    if (group != text::GeneralCategoryGroup::letter && group != text::GeneralCategoryGroup::number) {
      // A dash is only noted here and written before the next letter or number, which collapses
      // runs and drops trailing ones. "  My  Agent!" gives "my-agent": the leading spaces find
      // slug empty, and the dash pending after "!" is never written.
      pendingDash = !slug.empty();
      continue;
    }
    if (pendingDash) slug.push_back('-');
    pendingDash = false;
    slug += text::encodeScalar(scalar);
  }
  return slug.empty() ? "agent" : slug;
}

void ExternalAgentStore::save() {
  if (fileUnreadable_) {
    // The user's agents may still be in there; never write the list we could read over it.
    auto stamp = formatISO8601(now());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    auto aside = fileURL_;
    aside += ".unreadable-" + stamp;
    // A rename may replace an existing file, so a name already taken within the same stamp gets
    // "-2", "-3" and so on.
    for (int n = 2; std::filesystem::exists(aside); ++n) {
      aside = fileURL_;
      aside += ".unreadable-" + stamp + "-" + std::to_string(n);
    }
    // Throws on failure, which stops save() before the write and leaves the unreadable file in
    // place.
    std::filesystem::rename(fileURL_, aside);
    log_("acp: external agents file could not be read; kept it as " + aside.string() + " before writing a new one");
    fileUnreadable_ = false;
  }
  Json agents = Json::array();
  for (const auto& agent : userAgents_) agents.push_back(encodeJson(agent));
  Json document = Json::object();
  document["agents"] = std::move(agents);
  writeFileAtomically(fileURL_, writeJson(document, {.sortKeys = true, .pretty = true}));
}

ExternalAgentStore::StoredAgent JsonCoding<ExternalAgentStore::StoredAgent>::decode(const Json& value,
                                                                                    std::string_view path) {
  const JsonObjectReader reader(value, std::string(path));
  return ExternalAgentStore::StoredAgent{reader.required<std::string>("id"), reader.required<std::string>("name"),
                                         reader.required<std::string>("command"),
                                         reader.required<std::vector<std::string>>("arguments")};
}

Json JsonCoding<ExternalAgentStore::StoredAgent>::encode(const ExternalAgentStore::StoredAgent& agent) {
  JsonObjectWriter writer;
  writer.set("arguments", agent.arguments);
  writer.set("command", agent.command);
  writer.set("id", agent.id);
  writer.set("name", agent.name);
  return writer.take();
}

}  // namespace quorvex
