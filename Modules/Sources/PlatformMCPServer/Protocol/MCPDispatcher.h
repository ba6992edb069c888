// The per-connection method dispatcher and the service contracts behind it. The dispatcher keeps the
// handshake gate, answers "initialize" and "ping" itself, routes tool and resource methods to the
// installed services and turns their results and failures into responses; it never touches a socket.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformMCPServer/Protocol/MCPHandshake.h"
#include "PlatformMCPServer/Protocol/MCPServiceValues.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvex {

/// Who is calling a service.
struct MCPConnectionContext {
  MCPConnectionID connectionID;
  MCPClientInfo client;
  MCPProtocolVersion protocolVersion;
  MCPClientCapabilities clientCapabilities;
  friend bool operator==(const MCPConnectionContext&, const MCPConnectionContext&) = default;
};

/// The tools. Called from several sessions at once; `cancel` fires when the calling connection closes.
/// A thrown error is the tool's own failure, answered as a result with isError holding the error
/// object, except an error of code -32601 (no such tool, no handler), which is a JSON-RPC error.
class MCPToolInvoker {
 public:
  virtual ~MCPToolInvoker() = default;
  [[nodiscard]] virtual std::vector<MCPToolDescriptor> listTools(const MCPConnectionContext& context,
                                                                 const CancelToken& cancel) = 0;
  [[nodiscard]] virtual MCPToolResult callTool(const MCPToolCall& call, const MCPConnectionContext& context,
                                               const CancelToken& cancel) = 0;

 protected:
  MCPToolInvoker() = default;
  MCPToolInvoker(const MCPToolInvoker&) = default;
  MCPToolInvoker& operator=(const MCPToolInvoker&) = default;
};

/// The reads of one request that joins several documents (a tool reading a review's diff file by
/// file): each read answers what readResource answers, but what the reads share, such as a review's
/// diff, may be loaded once for all of them, so that they also show one state. Used by one thread for
/// the length of the request.
class MCPResourceReadSession {
 public:
  virtual ~MCPResourceReadSession() = default;
  [[nodiscard]] virtual MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                                        const CancelToken& cancel) = 0;

 protected:
  MCPResourceReadSession() = default;
  MCPResourceReadSession(const MCPResourceReadSession&) = default;
  MCPResourceReadSession& operator=(const MCPResourceReadSession&) = default;
};

/// The resources. Called from several sessions at once.
class MCPResourceProvider {
 public:
  virtual ~MCPResourceProvider() = default;
  [[nodiscard]] virtual std::vector<MCPResourceListing> listResources(const MCPConnectionContext& context,
                                                                      const CancelToken& cancel) = 0;
  [[nodiscard]] virtual MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                                        const CancelToken& cancel) = 0;
  /// A session for the reads of one request; it must not outlive the provider. By default each of
  /// its reads is one readResource.
  [[nodiscard]] virtual std::unique_ptr<MCPResourceReadSession> openReadSession();
  /// The subscriber is context.connectionID. Without subscription support: handlerNotInstalled.
  virtual void subscribe(const std::string& uri, const MCPConnectionContext& context, const CancelToken& cancel);
  virtual void unsubscribe(const std::string& uri, const MCPConnectionContext& context, const CancelToken& cancel);
  /// Drops every subscription of a connection that went away. Must not throw.
  virtual void releaseSubscriptions(const MCPConnectionID& connection) noexcept = 0;

 protected:
  MCPResourceProvider() = default;
  MCPResourceProvider(const MCPResourceProvider&) = default;
  MCPResourceProvider& operator=(const MCPResourceProvider&) = default;
};

/// Which repositories a connection may see or touch.
class MCPAuthorization {
 public:
  virtual ~MCPAuthorization() = default;
  [[nodiscard]] virtual bool isAuthorized(const std::string& repoID, const MCPConnectionContext& context) = 0;

 protected:
  MCPAuthorization() = default;
  MCPAuthorization(const MCPAuthorization&) = default;
  MCPAuthorization& operator=(const MCPAuthorization&) = default;
};

/// One connection's dispatcher: immutable, holding the services installed when it was accepted.
class MCPDispatcher {
 public:
  struct Handled {
    MCPHandshakeState state;
    std::vector<MCPOutbound> outbound;
  };

  MCPDispatcher(MCPServerInfo serverInfo, MCPServerCapabilities capabilities, MCPConnectionID connectionID,
                std::shared_ptr<MCPToolInvoker> tools, std::shared_ptr<MCPResourceProvider> resources,
                std::shared_ptr<MCPAuthorization> authorization);

  /// The next handshake state and the messages to send: one response per request, none otherwise.
  [[nodiscard]] Handled handle(const MCPInbound& inbound, const MCPHandshakeState& state,
                               const CancelToken& cancel = {}) const;
  /// Always exactly one response; `state` may change (only through "initialize").
  [[nodiscard]] MCPResponse handleRequest(const MCPRequest& request, MCPHandshakeState& state,
                                          const CancelToken& cancel = {}) const;
  /// The routing after the gate.
  [[nodiscard]] MCPResponse dispatch(const MCPRequest& request, const MCPConnectionContext& context,
                                     const CancelToken& cancel = {}) const;

  [[nodiscard]] const MCPConnectionID& connectionID() const noexcept { return connectionID_; }
  [[nodiscard]] const std::shared_ptr<MCPResourceProvider>& resources() const noexcept { return resources_; }
  [[nodiscard]] const std::shared_ptr<MCPAuthorization>& authorization() const noexcept { return authorization_; }

 private:
  MCPServerInfo serverInfo_;
  MCPServerCapabilities capabilities_;
  MCPConnectionID connectionID_;
  std::shared_ptr<MCPToolInvoker> tools_;
  std::shared_ptr<MCPResourceProvider> resources_;
  std::shared_ptr<MCPAuthorization> authorization_;
};

}  // namespace quorvex
