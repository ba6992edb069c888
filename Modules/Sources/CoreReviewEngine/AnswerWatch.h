// The watch over one model turn or one agent prompt: a token for the turn that is cancelled with the
// run's, or when the turn went too long without answer content or too long in all; and the error
// that says which limit ended it.
//
//   AnswerWatch watch(token, limits.withoutContent, limits.wholeTurn, AnswerWatch::Who::model);
//   while (auto chunk = stream.next(watch.token())) { if (isContent(*chunk)) watch.sawContent(); … }
//   // on CancellationError: watch.throwIfExpired(); throw;
#pragma once

#include "PlatformFoundation/Cancellation.h"

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quorvex {

/// How much of a model's or an agent's answer a pass waits for and collects.
struct ReviewAnswerLimits {
  /// The most a model pass collects of an answer (its text and its tool calls' arguments, a provider's
  /// stream or an MCP client's sampled answer): past it the stream is given up, which cancels it, and
  /// the pass fails with ModelReplyTooLongError (AgentContracts.h). Default: 8 MiB, as an agent's reply.
  std::size_t maxModelReplyBytes = std::size_t{8} * 1024 * 1024;
  /// The longest a model's turn or an agent's prompt goes on without answer content (text, a tool
  /// call, an agent's message or tool activity; reasoning, keep-alive comments and partial bytes do
  /// not count): past it the turn is given up and the pass fails with AnswerTimeLimitError. Default:
  /// 10 minutes.
  std::chrono::milliseconds withoutContent = std::chrono::minutes(10);
  /// The longest one model turn or one agent prompt may take in all, content or not. Default: 60
  /// minutes.
  std::chrono::milliseconds wholeTurn = std::chrono::minutes(60);
};

/// A model's turn or an agent's prompt went on past one of its time limits and was given up.
class AnswerTimeLimitError : public std::runtime_error {
 public:
  enum class Limit {
    /// No answer content came for `limit`.
    withoutContent,
    /// The turn as a whole took longer than `limit`.
    wholeTurn,
  };
  enum class Who { model, agent };

  AnswerTimeLimitError(Limit limit, Who who, std::chrono::milliseconds span);
  [[nodiscard]] Limit limit() const noexcept { return limit_; }

 private:
  Limit limit_;
};

class AnswerWatch {
 public:
  using Who = AnswerTimeLimitError::Who;

  /// Starts the watch now; `run` is the run's token.
  AnswerWatch(const CancelToken& run, std::chrono::milliseconds withoutContent, std::chrono::milliseconds wholeTurn,
              Who who);
  ~AnswerWatch();
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;

  /// The turn's token: cancelled with the run's, or when a limit passes.
  [[nodiscard]] CancelToken token() const { return source_.token(); }
  /// Answer content came: the time without content starts again.
  void sawContent();
  /// While the user is asked something (a permission), the time without content does not run; it
  /// starts again once every such question is answered. Calls pair up.
  void holdForUser();
  void resumeAfterUser();
  /// Throws the limit's error when a limit ended the turn and the run itself was not cancelled.
  void throwIfExpired() const;

 private:
  void watch();

  CancelToken run_;
  CancelSource source_;
  const std::chrono::milliseconds withoutContent_;
  const std::chrono::milliseconds wholeTurn_;
  const std::chrono::steady_clock::time_point turnEnd_;
  const Who who_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point contentEnd_;
  std::optional<AnswerTimeLimitError::Limit> expired_;
  int userHolds_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvex
