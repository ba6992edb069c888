// The one task that feeds a stream: startStreamTask creates the channel, starts `body` on the
// background executor and links the two, so that terminating the returned stream cancels the task.
//
//   ChatStream MyProvider::stream(const ChatRequest& request) const {
//     return startStreamTask<ChatChunk>([request](const ChannelFeed<ChatChunk>& feed, const CancelToken& token) {
//       for (auto& chunk : talkToServer(request, token)) feed.push(chunk);
//     });  // returning finishes the stream; throwing fails it with that exception
//   }
//
// Guarantees:
//  - The call returns at once; `body` runs once, on a background thread, after the channel exists.
//  - `token` is cancelled when the stream is terminated: the consumer cancels it or destroys it.
//  - When `body` returns, the stream finishes; when it throws, the stream fails with the exception
//    it threw. `body` may end the stream itself first (feed.finish()/feed.fail()), for instance to
//    do clean-up after the end became visible; the helper's own ending is then a no-op.
//  - Pushes after the consumer has gone are dropped (push returns false).
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace quorvex {

template <typename T>
using StreamTaskBody = std::function<void(const ChannelFeed<T>& feed, const CancelToken& token)>;

template <typename T>
[[nodiscard]] Stream<T> startStreamTask(StreamTaskBody<T> body) {
  auto channel = makeChannel<T>();
  auto source = std::make_shared<CancelSource>();
  channel.feed.onTermination([source](ChannelTermination) { source->cancel(); });
  BackgroundExecutor::shared().post([feed = channel.feed, source, body = std::move(body)] {
    try {
      body(feed, source->token());
      feed.finish();
    } catch (...) {
      feed.fail(std::current_exception());
    }
  });
  return std::move(channel.stream);
}

/// A stream that has already failed with `error`, for a call refused before any work starts.
template <typename T>
[[nodiscard]] Stream<T> failedStream(std::exception_ptr error) {
  auto channel = makeChannel<T>();
  channel.feed.fail(std::move(error));
  return std::move(channel.stream);
}

}  // namespace quorvex
