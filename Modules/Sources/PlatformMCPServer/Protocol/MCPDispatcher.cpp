#include "PlatformMCPServer/Protocol/MCPDispatcher.h"

#include "PlatformMCPServer/Protocol/MCPServerError.h"
#include "PlatformFoundation/ErrorDescription.h"

#include <exception>
#include <functional>
#include <utility>

namespace quorvex {

void MCPResourceProvider::subscribe(const std::string&, const MCPConnectionContext&, const CancelToken&) {
  throw MCPServerError::handlerNotInstalled("resources/subscribe");
}

void MCPResourceProvider::unsubscribe(const std::string&, const MCPConnectionContext&, const CancelToken&) {
  throw MCPServerError::handlerNotInstalled("resources/unsubscribe");
}

namespace {

/// The default session: every read is the provider's own.
class MCPForwardingReadSession final : public MCPResourceReadSession {
 public:
  explicit MCPForwardingReadSession(MCPResourceProvider& provider) : provider_(provider) {}
  MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                  const CancelToken& cancel) override {
    return provider_.readResource(read, context, cancel);
  }

 private:
  MCPResourceProvider& provider_;
};

}  // namespace

std::unique_ptr<MCPResourceReadSession> MCPResourceProvider::openReadSession() {
  return std::make_unique<MCPForwardingReadSession>(*this);
}

namespace {

/// What the client reads for an error that is not one of the protocol's own: the error's sentence
/// (a UserReadableError's message, what() of other errors), never a case dump or a statement.
std::string clientMessage() {
  return userErrorMessage(std::current_exception(),
                          "Quorvex could not answer this request. Try again; if it keeps failing, restart Quorvex.");
}

/// Runs a service call of "tools/call" or a resource method: a missing handler is "Method not found",
/// a convertible error keeps its own form, any other error is internal. Cancellation passes through.
MCPResponse served(const MCPRequestID& id, const std::function<MCPJSONValue()>& call) {
  try {
    return MCPResponse::success(id, call());
  } catch (const CancellationError&) {
    throw;
  } catch (const MCPServerError& error) {
    if (error.kind() == MCPServerError::Kind::handlerNotInstalled)
      return MCPResponse::failure(id, MCPRPCError::methodNotFound(error.detail()));
    return MCPResponse::failure(id, MCPRPCError::internalError(error.what()));
  } catch (const std::exception& error) {
    if (const auto* convertible = dynamic_cast<const MCPRPCErrorConvertible*>(&error))
      return MCPResponse::failure(id, convertible->rpcError());
    return MCPResponse::failure(id, MCPRPCError::internalError(clientMessage()));
  }
}

/// The tool result that reports a tool's own failure to the client's model: the error object a
/// JSON-RPC error would carry ({"code", "message", "data" when present}) as JSON text, with isError.
MCPToolResult toolFailure(const MCPRPCError& error) {
  MCPJSONValue::Object object{{"code", MCPJSONValue::integer(error.code)}, {"message", MCPJSONValue::string(error.message)}};
  if (error.data) object.insert_or_assign("data", *error.data);
  auto text = MCPCodec::serialize(MCPJSONValue::object(std::move(object)));
  return MCPToolResult::text(text.value_or(error.message), true);
}

/// "tools/call": a missing handler or a tool that does not exist (-32601) is a protocol error; any other
/// failure is the tool's own and is answered as a result with isError, so the model sees it.
/// Cancellation passes through.
MCPResponse calledTool(const MCPRequestID& id, const std::function<MCPToolResult()>& call) {
  try {
    return MCPResponse::success(id, call().jsonValue());
  } catch (const CancellationError&) {
    throw;
  } catch (const MCPServerError& error) {
    if (error.kind() == MCPServerError::Kind::handlerNotInstalled)
      return MCPResponse::failure(id, MCPRPCError::methodNotFound(error.detail()));
    return MCPResponse::success(id, toolFailure(MCPRPCError::internalError(error.what())).jsonValue());
  } catch (const std::exception& error) {
    if (const auto* convertible = dynamic_cast<const MCPRPCErrorConvertible*>(&error)) {
      auto rpc = convertible->rpcError();
      if (rpc.code == MCPRPCErrorCode::methodNotFound) return MCPResponse::failure(id, std::move(rpc));
      return MCPResponse::success(id, toolFailure(rpc).jsonValue());
    }
    return MCPResponse::success(id, toolFailure(MCPRPCError::internalError(clientMessage())).jsonValue());
  }
}

/// A list method: every failure is internal.
MCPResponse listed(const MCPRequestID& id, const std::function<MCPJSONValue()>& call) {
  try {
    return MCPResponse::success(id, call());
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    return MCPResponse::failure(id, MCPRPCError::internalError(clientMessage()));
  }
}

template <typename T>
MCPJSONValue listOf(const char* key, const std::vector<T>& items) {
  MCPJSONValue::Array array;
  array.reserve(items.size());
  for (const auto& item : items) array.push_back(item.jsonValue());
  return MCPJSONValue::object({{key, MCPJSONValue::array(std::move(array))}});
}

}  // namespace

MCPDispatcher::MCPDispatcher(MCPServerInfo serverInfo, MCPServerCapabilities capabilities, MCPConnectionID connectionID,
                             std::shared_ptr<MCPToolInvoker> tools, std::shared_ptr<MCPResourceProvider> resources,
                             std::shared_ptr<MCPAuthorization> authorization)
    : serverInfo_(std::move(serverInfo)),
      capabilities_(std::move(capabilities)),
      connectionID_(connectionID),
      tools_(std::move(tools)),
      resources_(std::move(resources)),
      authorization_(std::move(authorization)) {}

MCPDispatcher::Handled MCPDispatcher::handle(const MCPInbound& inbound, const MCPHandshakeState& state,
                                             const CancelToken& cancel) const {
  Handled handled{state, {}};
  if (const auto* request = std::get_if<MCPRequest>(&inbound)) {
    handled.outbound.emplace_back(handleRequest(*request, handled.state, cancel));
  } else if (const auto* notification = std::get_if<MCPNotification>(&inbound)) {
    if (notification->method == "notifications/initialized") handled.state.handleInitialized();
  }
  return handled;
}

MCPResponse MCPDispatcher::handleRequest(const MCPRequest& request, MCPHandshakeState& state,
                                         const CancelToken& cancel) const {
  if (request.method == "initialize") {
    auto outcome = state.handleInitialize(request.params, serverInfo_, capabilities_);
    if (auto* accepted = std::get_if<MCPHandshakeState::Accepted>(&outcome))
      return MCPResponse::success(request.id, accepted->result.jsonValue());
    if (auto* malformed = std::get_if<MCPHandshakeState::Malformed>(&outcome))
      return MCPResponse::failure(request.id, malformed->error);
    return MCPResponse::failure(request.id,
                                MCPRPCError::invalidRequest("initialize received after handshake completed"));
  }
  // A ping may come at any time, the handshake included.
  if (request.method == "ping") return MCPResponse::success(request.id, MCPJSONValue::object());
  const auto* agreed = state.ready();
  if (agreed == nullptr)
    return MCPResponse::failure(
        request.id, MCPRPCError::invalidRequest("Server has not received `notifications/initialized` yet"));
  return dispatch(request, {connectionID_, agreed->client, agreed->protocolVersion, agreed->capabilities}, cancel);
}

MCPResponse MCPDispatcher::dispatch(const MCPRequest& request, const MCPConnectionContext& context,
                                    const CancelToken& cancel) const {
  const auto& method = request.method;
  const auto& id = request.id;
  if (method == "ping") return MCPResponse::success(id, MCPJSONValue::object());
  if (method == "tools/list")
    return listed(id, [&] { return listOf("tools", tools_->listTools(context, cancel)); });
  if (method == "resources/list")
    return listed(id, [&] { return listOf("resources", resources_->listResources(context, cancel)); });
  // Every resource is listed or named by the tools' answers: there are no templates.
  if (method == "resources/templates/list")
    return MCPResponse::success(id, MCPJSONValue::object({{"resourceTemplates", MCPJSONValue::array()}}));
  if (method == "tools/call") {
    auto call = MCPToolCall::fromParams(request.params);
    if (!call) return MCPResponse::failure(id, MCPRPCError::invalidParams("tools/call requires {name, arguments?}"));
    return calledTool(id, [&] { return tools_->callTool(*call, context, cancel); });
  }
  if (method == "resources/read" || method == "resources/subscribe" || method == "resources/unsubscribe") {
    auto read = MCPResourceRead::fromParams(request.params);
    if (!read) return MCPResponse::failure(id, MCPRPCError::invalidParams(method + " requires {uri}"));
    return served(id, [&] {
      if (method == "resources/read") {
        auto content = resources_->readResource(*read, context, cancel);
        return MCPJSONValue::object({{"contents", MCPJSONValue::array({content.jsonValue()})}});
      }
      if (method == "resources/subscribe") resources_->subscribe(read->uri, context, cancel);
      else resources_->unsubscribe(read->uri, context, cancel);
      return MCPJSONValue::object();
    });
  }
  return MCPResponse::failure(id, MCPRPCError::methodNotFound(method));
}

}  // namespace quorvex
