// The MCP repository scope as the settings show and edit it. It follows the scope store's change
// stream (so it shows the scope the server enforces), and saves every edit through the store, one save
// per edit; a failed save leaves the edit on screen and its error in errorMessage until cleared. It
// never loads the scope itself: the store's loaded scope reaches it through the stream.
//
//   MCPScopeViewModel scope(store, mainQueue);
//   scope.startObserving();              // the store's current scope, then every published one
//   scope.setRepoAllowed(repoID, true);
//
// Main thread only; the stream is read on the background pool and each value posted to the main queue.
// Saves run one at a time on the model's own serial executor, in the order of the edits, so the
// last edit is the one stored.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformMCPServer/Scope/MCPServerScope.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvex {

class MCPScopeViewModel : public QObject {
  Q_OBJECT

 public:
  MCPScopeViewModel(std::shared_ptr<MCPServerScopeStore> store, MainQueue& mainQueue, QObject* parent = nullptr);
  ~MCPScopeViewModel() override;

  /// An empty allow-list until the store's first value arrives.
  [[nodiscard]] const MCPServerScope& scope() const noexcept { return scope_; }
  [[nodiscard]] const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  [[nodiscard]] bool isObserving() const noexcept { return observer_ != nullptr; }
  [[nodiscard]] bool isAllowAll() const noexcept { return scope_.kind == MCPServerScope::Kind::all; }
  [[nodiscard]] bool isRepoAllowed(const std::string& repoID) const { return scope_.includes(repoID); }
  /// How many of the store's values have arrived, equal or not to the shown one (tests wait on it).
  [[nodiscard]] int receivedScopes() const noexcept { return receivedScopes_; }

  /// Starts following the store unless already following.
  void startObserving();
  void stopObserving();
  /// All repositories, or (off) an empty allow-list; then saves. `completion` runs on the main thread
  /// once the save ended (either way).
  void setAllowAll(bool on, std::function<void()> completion = {});
  /// Adds or removes one id (from `all`: an allow-list of just that id, or none); then saves.
  void setRepoAllowed(const std::string& repoID, bool allowed, std::function<void()> completion = {});
  void clearError();

 signals:
  void changed();

 private:
  void assign(MCPServerScope scope);
  void save(std::function<void()> completion);

  std::shared_ptr<MCPServerScopeStore> store_;
  MainQueue& mainQueue_;
  MCPServerScope scope_ = MCPServerScope::allowList({});
  std::optional<std::string> errorMessage_;
  int receivedScopes_ = 0;
  std::unique_ptr<CancelSource> observer_;
  CancelSource life_;
  // Last: its destructor runs the saves still queued (they hold no pointer to this model).
  SerialExecutor saves_{"app.quorvex.mcp-scope-saves"};
};

}  // namespace quorvex
