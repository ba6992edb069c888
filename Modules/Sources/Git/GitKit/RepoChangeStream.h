// A stream of "something changed in this repository folder" signals that keeps only the newest one.
//
// Signals carry no detail; the consumer re-reads whatever it shows. While the consumer is busy, every
// signal that arrives collapses into one: next() hands over one signal however many were sent since
// the previous call. Ending the stream (cancel() or destruction) runs the producer's termination
// handler, which stops whatever feeds it.
//
//   RepoChangeStream changes = git.changes(repo);
//   while (changes.next(token)) reload();   // false once the stream ended
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"

#include <utility>

namespace quorvex {

/// One batch of file-system changes under a repository folder.
struct RepoChange {
  friend bool operator==(const RepoChange&, const RepoChange&) = default;
};

class RepoChangeStream {
 public:
  explicit RepoChangeStream(Stream<RepoChange> stream) : stream_(std::move(stream)) {}

  /// Blocks until a change arrives (true) or the stream ends (false). Signals that queued up while
  /// the consumer was away are taken together. Throws CancellationError when `token` is cancelled
  /// while waiting (the stream stays usable).
  bool next(const CancelToken& token = {}) {
    if (!stream_.next(token)) return false;
    while (stream_.tryNext()) {
    }
    return true;
  }

  /// Stops listening: the producer's termination handler runs and no further signal arrives.
  void cancel() { stream_.cancel(); }

 private:
  Stream<RepoChange> stream_;
};

struct RepoChangeChannel {
  RepoChangeStream stream;
  ChannelFeed<RepoChange> feed;
};

/// A stream and its producer side, for implementations and test doubles of GitService::changes.
[[nodiscard]] inline RepoChangeChannel makeRepoChangeChannel() {
  auto [stream, feed] = makeChannel<RepoChange>();
  return RepoChangeChannel{RepoChangeStream(std::move(stream)), std::move(feed)};
}

}  // namespace quorvex
