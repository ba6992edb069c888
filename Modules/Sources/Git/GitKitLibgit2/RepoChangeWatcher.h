// RepoChangeWatcher: feeds a RepoChangeStream from inotify, watching a whole repository folder.
//
// inotify watches single folders, so the watcher adds one watch per folder under the root (.git
// included, symbolic links not followed) and one more for every folder created or moved in later;
// an event-queue overflow counts as a change and makes it walk the tree again. Changes are
// coalesced like a file-system event stream with a latency of 0.1 s that does not defer: the first
// change after a quiet spell is signalled at once, later ones within the latency window together at
// its end. Signals carry nothing; how many changes they stand for is not said.
//
// Each watcher runs its event loop as one long job of a serial executor of its own
// ("quorvex.git.fswatcher"), so streams never wait on each other nor on the Git service. The loop
// blocks in poll() on the inotify descriptor and a wake-up descriptor; stop() wakes it and joins the
// executor's thread. The watcher never ends the stream after a successful start; the consumer does.
#pragma once

#include "GitKit/RepoChangeStream.h"
#include "PlatformFoundation/Executors.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

namespace quorvex {

class RepoChangeWatcher {
 public:
  static constexpr std::chrono::milliseconds kLatency{100};
  /// Runs on a watcher's thread each time its loop is about to wait with no change left to signal;
  /// `nothingUnread` tells whether every event queued so far has been read (tests set it while no
  /// watcher runs).
  static inline std::function<void(const std::function<bool()>& nothingUnread)> onIdle;

  /// A stream of change signals for the folder; it ends at once, without a signal, when the folder
  /// cannot be watched. Ending the stream stops and frees the watcher.
  [[nodiscard]] static RepoChangeStream watch(const std::filesystem::path& url);

  RepoChangeWatcher(std::filesystem::path url, ChannelFeed<RepoChange> feed);
  ~RepoChangeWatcher();
  RepoChangeWatcher(const RepoChangeWatcher&) = delete;
  RepoChangeWatcher& operator=(const RepoChangeWatcher&) = delete;

  /// Starts watching; true when the root folder is watched afterwards (also when already started).
  bool start();
  /// Stops the event loop and joins its thread. Later calls do nothing.
  void stop();

 private:
  void loop();
  /// Reads every pending event; true when any of them is a change.
  bool drainEvents();
  void addWatchesRecursively(const std::filesystem::path& folder);
  bool addWatch(const std::filesystem::path& folder);

  std::filesystem::path url_;
  ChannelFeed<RepoChange> feed_;
  int inotifyFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  bool warnedAboutLimit_ = false;
  // Watch descriptor to folder; touched only by the event loop once it runs.
  std::unordered_map<int, std::filesystem::path> folders_;
  std::unique_ptr<SerialExecutor> queue_;
};

}  // namespace quorvex
