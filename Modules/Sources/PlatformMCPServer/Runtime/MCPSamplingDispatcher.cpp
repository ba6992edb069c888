/*
 * Pairs numbered requests sent to client connections with the answers that come back.
 * createMessage books a promise under a fresh number, sends the request and blocks on the future.
 * An answer, a cancel, a time-out or a close ends the wait, and whichever takes the number off the
 * books first decides the outcome. Writers and books are touched only on the executor, while
 * sending and waiting stay on the caller's thread. A connection needs a registered writer before
 * createMessage can use it.
 */
#include "PlatformMCPServer/Runtime/MCPSamplingDispatcher.h"

#include "PlatformMCPServer/Protocol/MCPServerError.h"

#include <future>
#include <set>
#include <unordered_map>
#include <utility>

namespace quorvex {

// The open calls are indexed twice, by request number and by connection, so that a close finds its
// own calls without a scan. Both entries are made in one executor step.
struct MCPSamplingDispatcher::State {
  struct Waiting {
    MCPConnectionID connection;
    std::shared_ptr<std::promise<MCPSamplingResult>> promise;
  };

  std::unordered_map<MCPConnectionID, std::shared_ptr<MCPSessionWriter>> writers;
  std::unordered_map<std::int64_t, Waiting> pending;
  std::unordered_map<MCPConnectionID, std::set<std::int64_t>> pendingByConnection;
  // Raised before use, so the first request is number 1. The count runs across all connections, so
  // a number names one call only.
  std::int64_t nextRequestID = 0;

  /// Takes request n out of the books; its waiting call, if it was still there.
  std::optional<Waiting> finish(std::int64_t n) {
    auto it = pending.find(n);
    // Empty means another step has finished the call; the caller must then leave the promise
    // alone, since settling it twice throws.
    if (it == pending.end()) return std::nullopt;
    Waiting waiting = std::move(it->second);
    pending.erase(it);
    // The set is already gone when unregister is the caller.
    if (auto set = pendingByConnection.find(waiting.connection); set != pendingByConnection.end()) set->second.erase(n);
    return waiting;
  }
};

MCPSamplingDispatcher::MCPSamplingDispatcher(std::chrono::milliseconds responseTimeout)
    : responseTimeout_(responseTimeout), state_(std::make_unique<State>()) {}

MCPSamplingDispatcher::~MCPSamplingDispatcher() {
  executor_.run([this] {
    for (auto& [n, waiting] : state_->pending)
      waiting.promise->set_exception(std::make_exception_ptr(MCPServerError::connectionLost()));
    state_->pending.clear();
  });
}

// Calls sent through an earlier writer stay on the books, as they belong to the connection and not
// to the writer.
void MCPSamplingDispatcher::registerWriter(const MCPConnectionID& connection, std::shared_ptr<MCPSessionWriter> writer) {
  executor_.run([&] {
    if (writer) state_->writers.insert_or_assign(connection, std::move(writer));
    else state_->writers.erase(connection);
  });
}

// The caller shares ownership, so the writer outlives an unregister that happens during a send.
std::shared_ptr<MCPSessionWriter> MCPSamplingDispatcher::writer(const MCPConnectionID& connection) {
  return executor_.run([&]() -> std::shared_ptr<MCPSessionWriter> {
    auto it = state_->writers.find(connection);
    return it == state_->writers.end() ? nullptr : it->second;
  });
}

void MCPSamplingDispatcher::unregister(const MCPConnectionID& connection) {
  executor_.run([&] {
    state_->writers.erase(connection);
    auto set = state_->pendingByConnection.find(connection);
    if (set == state_->pendingByConnection.end()) return;
    // Moved out before the loop, because finish() erases from the connection's set and would
    // invalidate the iteration.
    const auto numbers = std::move(set->second);
    state_->pendingByConnection.erase(set);
    for (auto n : numbers) {
      if (auto waiting = state_->finish(n))
        waiting->promise->set_exception(std::make_exception_ptr(MCPServerError::connectionLost()));
    }
  });
}

std::size_t MCPSamplingDispatcher::pendingCount() {
  return executor_.run([&] { return state_->pending.size(); });
}

MCPSamplingResult MCPSamplingDispatcher::createMessage(const MCPSamplingCall& call, const MCPConnectionID& connection,
                                                       const CancelToken& cancel) {
  cancel.throwIfCancelled();
  auto promise = std::make_shared<std::promise<MCPSamplingResult>>();
  auto result = promise->get_future();
  // The call is on the books before anything is written, so its answer cannot arrive first.
  auto [writer, n] = executor_.run([&]() -> std::pair<std::shared_ptr<MCPSessionWriter>, std::int64_t> {
    auto it = state_->writers.find(connection);
    // Nothing is booked on this path, so the throw below has nothing to undo.
    if (it == state_->writers.end()) return {nullptr, 0};
    const auto number = ++state_->nextRequestID;
    state_->pending.emplace(number, State::Waiting{connection, promise});
    state_->pendingByConnection[connection].insert(number);
    return {it->second, number};
  });
  if (!writer) throw MCPServerError::connectionNotFound();
  // The client is not told of a cancel; its late answer finds the number gone and is dropped.
  CancelRegistration onCancel(cancel, [this, n = n] {
    executor_.post([this, n] {
      if (auto waiting = state_->finish(n)) waiting->promise->set_exception(std::make_exception_ptr(CancellationError()));
    });
  });
  writer->send({MCPRequest{MCPRequestID::integer(n), "sampling/createMessage",
                           MCPJSONValue::fromJson(encodeJson(call))}});
  ScopedWaitForJobs waiting;
  if (result.wait_for(responseTimeout_) == std::future_status::timeout) {
    // Taken off the books unless an answer, a cancel or a close finished it meanwhile.
    const bool expired = executor_.run([this, n = n] { return state_->finish(n).has_value(); });
    // When this is false, the step that finished the call has also settled its promise, so get()
    // returns at once.
    if (expired) throw MCPServerError::samplingTimedOut(responseTimeout_);
  }
  return result.get();
}

void MCPSamplingDispatcher::deliverResponse(const MCPResponse& response, const MCPConnectionID& from) {
  const auto* number = std::get_if<std::int64_t>(&response.id.value);
  if (number == nullptr) return;
  executor_.run([&] {
    auto it = state_->pending.find(*number);
    // Checked before finish(), so an answer from another connection leaves the call waiting.
    if (it == state_->pending.end() || !(it->second.connection == from)) return;
    auto waiting = state_->finish(*number);
    if (response.error) {
      waiting->promise->set_exception(
          std::make_exception_ptr(MCPServerError::samplingRemote(response.error->code, response.error->message)));
    } else if (auto result = response.result ? readResult(*response.result) : std::nullopt) {
      waiting->promise->set_value(std::move(*result));
    } else {
      // An unreadable answer ends the call now instead of leaving it to the time-out.
      waiting->promise->set_exception(std::make_exception_ptr(MCPServerError::malformedResponse()));
    }
  });
}

std::optional<MCPSamplingResult> MCPSamplingDispatcher::readResult(const MCPJSONValue& result) {
  const auto* object = result.objectValue();
  if (object == nullptr || object->empty()) return std::nullopt;
  const auto* role = result.member("role");
  if (role == nullptr || role->stringValue() == nullptr) return std::nullopt;
  auto parsedRole = enumFromName<MCPSamplingMessage::Role>(*role->stringValue());
  if (!parsedRole) return std::nullopt;
  const auto* content = result.member("content");
  if (content == nullptr) return std::nullopt;
  MCPSamplingResult out{*parsedRole, {}, {}};
  // An object without a text string still counts as a result, with empty text; content that is
  // neither object nor string does not.
  if (content->objectValue() != nullptr) {
    if (const auto* text = content->member("text"); text != nullptr && text->stringValue() != nullptr)
      out.text = *text->stringValue();
  } else if (content->stringValue() != nullptr) {
    out.text = *content->stringValue();
  } else {
    return std::nullopt;
  }
  if (const auto* stop = result.member("stopReason"); stop != nullptr && stop->stringValue() != nullptr)
    out.stopReason = *stop->stringValue();
  return out;
}

}  // namespace quorvex
