/*
 * Runs one thread per watched turn, which sleeps until the nearest deadline and cancels the turn's
 * token when one passes. The thread and its callers share the content deadline, the hold count and
 * the expiry under one mutex. After a cancellation the owner asks throwIfExpired whether a limit
 * was the cause.
 */
#include "CoreReviewEngine/AnswerWatch.h"

#include <string>

namespace quorvex {

namespace {

// "10 minutes", "90 seconds", "1 minute", "250 milliseconds".
std::string answerSpanText(std::chrono::milliseconds span) {
  const auto count = span.count();
  auto counted = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // A unit is used only when it divides the span exactly, so nothing is rounded: 1,500 ms reads
  // "1500 milliseconds".
  if (count >= 60'000 && count % 60'000 == 0) return counted(count / 60'000, "minute");
  if (count >= 1'000 && count % 1'000 == 0) return counted(count / 1'000, "second");
  return counted(count, "millisecond");
}

std::string answerTimeLimitSentence(AnswerTimeLimitError::Limit limit, AnswerTimeLimitError::Who who,
                                    std::chrono::milliseconds span) {
  const bool agent = who == AnswerTimeLimitError::Who::agent;
  const std::string subject = agent ? "The agent" : "The model";
  const std::string other = agent ? "another agent." : "another model.";
  if (limit == AnswerTimeLimitError::Limit::withoutContent) {
    return subject + " sent nothing of its answer for " + answerSpanText(span) +
           ", so Quorvex stopped waiting for it. Try the review again, or choose " + other;
  }
  return subject + "\u2019s answer took longer than " + answerSpanText(span) +
         ", so Quorvex stopped it. Try again with a smaller change, or choose " + other;
}

}  // namespace

AnswerTimeLimitError::AnswerTimeLimitError(Limit limit, Who who, std::chrono::milliseconds span)
    : std::runtime_error(answerTimeLimitSentence(limit, who, span)), limit_(limit) {}

AnswerWatch::AnswerWatch(const CancelToken& run, std::chrono::milliseconds withoutContent,
                         std::chrono::milliseconds wholeTurn, Who who)
    : run_(run),
      source_(run),
      withoutContent_(withoutContent),
      wholeTurn_(wholeTurn),
      turnEnd_(std::chrono::steady_clock::now() + wholeTurn),
      who_(who),
      contentEnd_(std::chrono::steady_clock::now() + withoutContent) {
  // Started last, because watch() reads the other members at once.
  thread_ = std::thread([this] { watch(); });
}

AnswerWatch::~AnswerWatch() {
  {
    // Set under the mutex, so watch() cannot test the flag and then miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void AnswerWatch::sawContent() {
  std::lock_guard lock(mutex_);
  // No wake-up is needed, as the deadline only moves later: the thread wakes at the old one, finds
  // it moved and sleeps again.
  contentEnd_ = std::chrono::steady_clock::now() + withoutContent_;
}

void AnswerWatch::holdForUser() {
  std::lock_guard lock(mutex_);
  ++userHolds_;
}

void AnswerWatch::resumeAfterUser() {
  {
    std::lock_guard lock(mutex_);
    // A surplus call must not take the count below zero, which would fail the `userHolds_ == 0`
    // test in watch().
    if (userHolds_ > 0) --userHolds_;
    contentEnd_ = std::chrono::steady_clock::now() + withoutContent_;
  }
  // The thread may be asleep until turnEnd_ because of the hold, so it has to be woken to wait for
  // the nearer contentEnd_.
  changed_.notify_all();
}

void AnswerWatch::throwIfExpired() const {
  std::lock_guard lock(mutex_);
  if (!expired_ || run_.isCancelled()) return;
  const bool content = *expired_ == AnswerTimeLimitError::Limit::withoutContent;
  throw AnswerTimeLimitError(*expired_, who_, content ? withoutContent_ : wholeTurn_);
}

void AnswerWatch::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    // Tested first and without regard to holds, so a waiting user question does not extend the
    // whole turn.
    if (now >= turnEnd_) {
      expired_ = AnswerTimeLimitError::Limit::wholeTurn;
    } else if (now >= contentEnd_ && userHolds_ == 0) {
      expired_ = AnswerTimeLimitError::Limit::withoutContent;
    }
    if (expired_) {
      // Unlocked first, so code reacting to the cancellation can call throwIfExpired without
      // blocking on this thread; expired_ is already set by then.
      lock.unlock();
      source_.cancel();
      return;
    }
    if (userHolds_ > 0) {
      changed_.wait_until(lock, turnEnd_);
    } else {
      changed_.wait_until(lock, std::min(turnEnd_, contentEnd_));
    }
  }
}

}  // namespace quorvex
