// The running server: follows the on/off switch, binds and unbinds the socket, turns each accepted
// connection into a session and owns the sessions until they close or the server stops listening.
#pragma once

#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Runtime/MCPSamplingDispatcher.h"
#include "PlatformMCPServer/Protocol/MCPServerError.h"
#include "PlatformMCPServer/Runtime/MCPSession.h"
#include "PlatformMCPServer/Runtime/MCPSocketListener.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvex {

/// The on/off switch.
class MCPServerToggle {
 public:
  virtual ~MCPServerToggle() = default;
  /// Callable from any thread.
  [[nodiscard]] virtual bool isEnabled() const = 0;
  /// A new stream per call: the current value first, then every later change; unbounded.
  [[nodiscard]] virtual Stream<bool> changes() = 0;

 protected:
  MCPServerToggle() = default;
  MCPServerToggle(const MCPServerToggle&) = default;
  MCPServerToggle& operator=(const MCPServerToggle&) = default;
};

/// A fixed value: its stream yields it once and never ends.
class MCPServerToggleStatic final : public MCPServerToggle {
 public:
  explicit MCPServerToggleStatic(bool enabled) : enabled_(enabled) {}
  [[nodiscard]] bool isEnabled() const override { return enabled_; }
  [[nodiscard]] Stream<bool> changes() override;

 private:
  bool enabled_;
};

/// A value set in memory, from any thread.
class MCPServerToggleMutable final : public MCPServerToggle, public std::enable_shared_from_this<MCPServerToggleMutable> {
 public:
  explicit MCPServerToggleMutable(bool enabled) : value_(enabled) {}
  [[nodiscard]] bool isEnabled() const override;
  [[nodiscard]] Stream<bool> changes() override;
  /// Yields the value to every stream when it changes; the same value again yields nothing.
  void setEnabled(bool enabled);

 private:
  mutable std::mutex mutex_;
  bool value_;
  std::map<Uuid, ChannelFeed<bool>> feeds_;
};

/// The boolean under a settings key ("mcp.serverEnabled"); missing or not a boolean reads as off.
class MCPServerToggleSettings final : public MCPServerToggle {
 public:
  static constexpr const char* defaultKey = "mcp.serverEnabled";
  MCPServerToggleSettings(SettingsStore& settings, std::string key = defaultKey);
  [[nodiscard]] bool isEnabled() const override { return inner_->isEnabled(); }
  [[nodiscard]] Stream<bool> changes() override { return inner_->changes(); }

 private:
  SettingsStore& settings_;
  std::string key_;
  std::shared_ptr<MCPServerToggleMutable> inner_;
  std::unique_ptr<SettingsStore::Observation> observation_;
};

struct MCPServerConfiguration {
  std::filesystem::path socketURL;
  MCPServerInfo serverInfo;
  MCPServerCapabilities capabilities;

  /// The socket in the application data folder of `directoryName`.
  static MCPServerConfiguration forDirectory(const std::string& directoryName, std::string serverName,
                                             std::string serverVersion, MCPServerCapabilities capabilities);
};

/// Operations may be called from any thread. Listening transitions run one at a time, in order.
class MCPServerLifecycle : public std::enable_shared_from_this<MCPServerLifecycle> {
 public:
  MCPServerLifecycle(MCPServerConfiguration configuration, std::shared_ptr<MCPServerToggle> toggle,
                     std::shared_ptr<MCPToolInvoker> tools, std::shared_ptr<MCPResourceProvider> resources,
                     std::shared_ptr<MCPAuthorization> authorization,
                     std::shared_ptr<MCPSamplingDispatcher> samplingDispatcher, MCPSessionLoop::Limits limits = {});
  ~MCPServerLifecycle();
  MCPServerLifecycle(const MCPServerLifecycle&) = delete;
  MCPServerLifecycle& operator=(const MCPServerLifecycle&) = delete;

  [[nodiscard]] std::shared_ptr<MCPSamplingChannel> samplingChannel() const { return samplingDispatcher_; }
  /// Why the last switch-driven bind failed.
  [[nodiscard]] std::optional<MCPServerError> lastBindError();

  /// Services for connections accepted from now on.
  void setTools(std::shared_ptr<MCPToolInvoker> tools);
  void setResources(std::shared_ptr<MCPResourceProvider> resources);
  void setAuthorization(std::shared_ptr<MCPAuthorization> authorization);

  /// Starts following the switch (once; a second call does nothing until stop).
  void start();
  /// Stops following the switch and stops listening.
  void stop();
  /// Binds unless bound; the listener's error goes to the caller.
  void ensureListening();
  /// Unbinds and closes every session.
  void stopListening();

  [[nodiscard]] bool isListening();
  /// Sessions whose connections are open.
  [[nodiscard]] std::size_t sessionCount();
  /// Connections past the limit that are being told so; as many again as the limit at most, and
  /// beyond those a connection is told at once and closed.
  [[nodiscard]] std::size_t refusedCount();
  [[nodiscard]] const std::filesystem::path& socketURL() const noexcept { return configuration_.socketURL; }

 private:
  struct SessionEntry {
    std::shared_ptr<MCPSession> session;
    std::shared_ptr<MCPResourceProvider> resources;
  };

  void startListening();
  /// Throws what the listener's start throws.
  void bind();
  /// Every place taken: a client connecting is served in the place of the one idle longest, when it
  /// has been idle for the loop's idle time; that one is told so and closed. Otherwise it is refused.
  void accept(MCPFileDescriptor fd);
  /// On state_: takes the session idle longest out of sessions_, if one has been idle for the idle time.
  [[nodiscard]] std::optional<std::pair<MCPConnectionID, SessionEntry>> takeIdleLongest();
  void sessionClosed(const MCPConnectionID& connection);

  const MCPServerConfiguration configuration_;
  const std::shared_ptr<MCPServerToggle> toggle_;
  const std::shared_ptr<MCPSamplingDispatcher> samplingDispatcher_;
  // State, touched only on state_.
  std::shared_ptr<MCPToolInvoker> tools_;
  std::shared_ptr<MCPResourceProvider> resources_;
  std::shared_ptr<MCPAuthorization> authorization_;
  std::shared_ptr<MCPSocketListener> listener_;
  // Whether listener_ has bound its socket: it is recorded before, so it can accept its first client.
  bool listenerStarted_ = false;
  std::unordered_map<MCPConnectionID, SessionEntry> sessions_;
  std::unordered_map<MCPConnectionID, std::shared_ptr<MCPSession>> refused_;
  std::optional<MCPServerError> lastBindError_;
  std::unique_ptr<CancelSource> following_;
  MCPSessionLoop loop_;
  SerialExecutor state_{"mcp.lifecycle"};
  /// Runs the listening transitions one at a time.
  SerialExecutor control_{"mcp.lifecycle.control"};
};

}  // namespace quorvex
