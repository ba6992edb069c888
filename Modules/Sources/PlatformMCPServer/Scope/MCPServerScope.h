// Which repositories MCP clients may see: all of them, or those on an allow-list. Stored as JSON
// under the setting "mcp.serverScope", loaded once by the scope store, which answers authorization
// checks for every connection and publishes each scope in force to its subscribers.
#pragma once

#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quorvex {

struct MCPServerScope {
  enum class Kind { all, allowList };

  Kind kind = Kind::allowList;
  /// The visible repository ids of an allow-list (exact, case-sensitive); empty hides all.
  std::set<std::string> ids{};

  static MCPServerScope all() { return {Kind::all, {}}; }
  static MCPServerScope allowList(std::set<std::string> ids) { return {Kind::allowList, std::move(ids)}; }
  [[nodiscard]] bool includes(const std::string& repoID) const { return kind == Kind::all || ids.count(repoID) != 0; }

  friend bool operator==(const MCPServerScope& a, const MCPServerScope& b) {
    return a.kind == b.kind && (a.kind == Kind::all || a.ids == b.ids);
  }
};

template <>
struct JsonEnumNames<MCPServerScope::Kind> {
  static constexpr std::array names{"all", "allowList"};
};

/// {"kind": "all"} or {"kind": "allowList", "ids": [sorted]}; missing or null "ids" read as none.
template <>
struct JsonCoding<MCPServerScope> {
  static MCPServerScope decode(const Json& value, std::string_view path);
  static Json encode(const MCPServerScope& scope);
};

/// Where the scope is kept. Both operations may throw.
class MCPScopePersistence {
 public:
  virtual ~MCPScopePersistence() = default;
  /// The stored scope; nothing when none is stored.
  [[nodiscard]] virtual std::optional<MCPServerScope> load() = 0;
  virtual void save(const MCPServerScope& scope) = 0;

 protected:
  MCPScopePersistence() = default;
  MCPScopePersistence(const MCPScopePersistence&) = default;
  MCPScopePersistence& operator=(const MCPScopePersistence&) = default;
};

/// The JSON bytes as a data value under "mcp.serverScope"; a value of another type reads as none.
class MCPScopeSettingsPersistence final : public MCPScopePersistence {
 public:
  static constexpr const char* key = "mcp.serverScope";
  explicit MCPScopeSettingsPersistence(SettingsStore& settings) : settings_(settings) {}
  [[nodiscard]] std::optional<MCPServerScope> load() override;
  void save(const MCPServerScope& scope) override;

 private:
  SettingsStore& settings_;
};

class MCPScopeInMemoryPersistence final : public MCPScopePersistence {
 public:
  explicit MCPScopeInMemoryPersistence(std::optional<MCPServerScope> scope = std::nullopt) : scope_(std::move(scope)) {}
  [[nodiscard]] std::optional<MCPServerScope> load() override;
  void save(const MCPServerScope& scope) override;

 private:
  SerialExecutor executor_{"mcp.scope.memory"};
  std::optional<MCPServerScope> scope_;
};

/// Loads and updates run one at a time on the store, so a load never replaces a newer update.
class MCPServerScopeStore final : public MCPAuthorization, public std::enable_shared_from_this<MCPServerScopeStore> {
 public:
  MCPServerScopeStore(std::shared_ptr<MCPScopePersistence> persistence, MCPServerScope initial);

  /// The first successful call takes the stored scope, if any, and publishes it; the persistence's
  /// error passes on and the next call tries again.
  void loadIfNeeded();
  /// Loads first when not loaded yet (a failure leaves the scope in force), then checks the id.
  [[nodiscard]] bool isAuthorized(const std::string& repoID);
  bool isAuthorized(const std::string& repoID, const MCPConnectionContext&) override { return isAuthorized(repoID); }
  [[nodiscard]] MCPServerScope currentScope();
  /// Puts the scope in force at once, saves it, then publishes it; a failed save is thrown and
  /// subscribers are not told.
  void update(const MCPServerScope& scope);
  /// The scope in force first, then every published one; unbounded.
  [[nodiscard]] Stream<MCPServerScope> changes();

 private:
  void publish();

  std::shared_ptr<MCPScopePersistence> persistence_;
  MCPServerScope scope_;
  std::map<Uuid, ChannelFeed<MCPServerScope>> feeds_;
  bool loaded_ = false;
  bool updated_ = false;
  SerialExecutor executor_{"mcp.scope"};
};

}  // namespace quorvex
