// Following a store's change stream from a screen model: the stream is read on the blocking pool,
// values that pile up while the reader is busy are skipped for the newest one, and each value is
// turned (still off the main thread) into what the model applies on the main queue.
//
//   followNewest(repos.observeRepos(), token, mainQueue,
//                [](std::vector<Repo> repos) { return buildRows(repos); },    // background
//                [this](std::vector<ReposListRow> rows) { applyRows(rows); }); // main thread
//
// Nothing reaches the main queue once `token` is cancelled (checked there, on the main thread), so a
// model cancels its token in its destructor. The reading ends when the stream ends or fails, or when
// the token is cancelled; then `onEnd` runs on the main queue unless the token is cancelled.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Executors.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvex {

template <typename T, typename Transform, typename Apply>
void followNewest(Stream<T> stream, CancelToken token, MainQueue& mainQueue, Transform transform, Apply apply,
                  std::function<void()> onEnd = {}) {
  auto owned = std::make_shared<Stream<T>>(std::move(stream));
  BackgroundExecutor::shared().post([owned, token, &mainQueue, transform = std::move(transform),
                                     apply = std::move(apply), onEnd = std::move(onEnd)]() mutable {
    using Result = std::invoke_result_t<Transform&, T>;
    try {
      while (!token.isCancelled()) {
        std::optional<T> value = owned->next(token);
        if (!value) break;
        while (auto newer = owned->tryNext()) value = std::move(newer);
        auto result = std::make_shared<Result>(transform(std::move(*value)));
        if (token.isCancelled()) break;
        mainQueue.post([token, apply, result] {
          if (!token.isCancelled()) apply(std::move(*result));
        });
      }
    } catch (...) {
      // A failed or cancelled stream only ends the following.
    }
    owned.reset();
    if (onEnd && !token.isCancelled()) {
      mainQueue.post([token, onEnd = std::move(onEnd)] {
        if (!token.isCancelled()) onEnd();
      });
    }
  });
}

}  // namespace quorvex
