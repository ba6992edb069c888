/*
 * Turns inotify events below a folder into coalesced signals on a channel. watch() pairs the
 * channel with a watcher; start() opens both descriptors and watches the root before posting
 * loop() to the executor. There loop() sleeps in poll(), drainEvents() empties the queue and adds
 * watches for new folders, and the timing in loop() decides when to push. stop() writes to the
 * wake-up descriptor, joins through the queue's reset and only then closes the descriptors,
 * because the loop uses them until it returns. A stopped watcher can't be started again.
 */
#include "GitKitLibgit2/RepoChangeWatcher.h"

#include "PlatformFoundation/Logger.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace quorvex {
namespace {

const Logger& watcherLog() {
  static const Logger logger("app.quorvex", "Git.Watcher");
  return logger;
}

// The last three are flags rather than events: fail on anything but a folder, don't follow a link,
// and drop events for children already unlinked but still open.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

using Clock = std::chrono::steady_clock;

}  // namespace

RepoChangeStream RepoChangeWatcher::watch(const std::filesystem::path& url) {
  auto [stream, feed] = makeRepoChangeChannel();
  auto watcher = std::make_shared<RepoChangeWatcher>(url, feed);
  if (watcher->start()) {
    // The handler keeps the watcher alive for as long as the stream lives.
    feed.onTermination([watcher](ChannelTermination) { watcher->stop(); });
  } else {
    // No termination handler is set on this path, so the stream is ended here and the watcher is
    // freed on return.
    feed.finish();
  }
  return std::move(stream);
}

RepoChangeWatcher::RepoChangeWatcher(std::filesystem::path url, ChannelFeed<RepoChange> feed)
    : url_(std::move(url)), feed_(std::move(feed)) {}

RepoChangeWatcher::~RepoChangeWatcher() { stop(); }

bool RepoChangeWatcher::start() {
  if (started_) return true;
  if (stopped_) return false;
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) {
    watcherLog().error("watch failed: path={} reason={}", url_.string(), std::strerror(errno));
    return false;
  }
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The root is watched on the caller's thread, so changes directly in it queue up even before the
  // loop runs.
  if (wakeFd_ < 0 || !addWatch(url_)) {
    watcherLog().notice("watch failed: path={} reason={}", url_.string(), std::strerror(errno));
    if (wakeFd_ >= 0) ::close(wakeFd_);
    ::close(inotifyFd_);
    wakeFd_ = inotifyFd_ = -1;
    return false;
  }
  started_ = true;
  queue_ = std::make_unique<SerialExecutor>("quorvex.git.fswatcher");
  queue_->post([this] { loop(); });
  return true;
}

void RepoChangeWatcher::stop() {
  if (stopped_.exchange(true)) return;
  if (!started_) return;
  // An eventfd takes writes of eight bytes; any non-zero value makes it readable.
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    watcherLog().error("watch stop: wake-up failed reason={}", std::strerror(errno));
  }
  // Joins the executor's thread once the loop has returned; never called from the loop itself.
  queue_.reset();
  ::close(wakeFd_);
  ::close(inotifyFd_);
  wakeFd_ = inotifyFd_ = -1;
}

bool RepoChangeWatcher::addWatch(const std::filesystem::path& folder) {
  const int wd = inotify_add_watch(inotifyFd_, folder.c_str(), kWatchMask);
  if (wd < 0) {
    // ENOSPC means the user's inotify watch limit is reached; it is logged once per watcher, as
    // each further folder would fail alike.
    if (errno == ENOSPC && !warnedAboutLimit_) {
      warnedAboutLimit_ = true;
      watcherLog().notice("watch limit reached: path={} watches={}", url_.string(), folders_.size());
    }
    return false;
  }
  // Adding a folder watched already gives its old descriptor; the path is refreshed after a move.
  folders_[wd] = folder;
  return true;
}

void RepoChangeWatcher::addWatchesRecursively(const std::filesystem::path& folder) {
  // Watching before listing leaves no gap: a subfolder created meanwhile shows up in the walk, as
  // an event, or both.
  if (!addWatch(folder)) return;
  std::error_code error;
  // Folders can vanish while they are walked; whatever cannot be read is skipped.
  auto it = std::filesystem::recursive_directory_iterator(folder, std::filesystem::directory_options::skip_permission_denied, error);
  for (const auto end = std::filesystem::recursive_directory_iterator(); !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
      if (!addWatch(it->path())) it.disable_recursion_pending();
    }
  }
}

bool RepoChangeWatcher::drainEvents() {
  alignas(inotify_event) char buffer[64 * 1024];
  bool changed = false;
  bool rescan = false;
  for (;;) {
    const ssize_t count = ::read(inotifyFd_, buffer, sizeof buffer);
    if (count <= 0) break;  // EAGAIN: drained
    for (ssize_t offset = 0; offset < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Records vary in size: len counts the name with its padding.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost, folder creations among them: count a change and watch the tree again.
        changed = true;
        rescan = true;
        continue;
      }
      // The kernel has dropped this watch, so its descriptor no longer stands for a folder.
      if ((event->mask & IN_IGNORED) != 0) {
        folders_.erase(event->wd);
        continue;
      }
      changed = true;
      if ((event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && event->len > 0) {
        auto parent = folders_.find(event->wd);
        if (parent != folders_.end()) addWatchesRecursively(parent->second / event->name);
      }
    }
  }
  // Runs after the queue is drained; folders still watched keep their descriptors.
  if (rescan) addWatchesRecursively(url_);
  return changed;
}

void RepoChangeWatcher::loop() {
  // The root is watched already; its folders are added here so that watch() returns at once.
  addWatchesRecursively(url_);

  Clock::time_point lastSignal = Clock::time_point::min();
  bool pending = false;
  Clock::time_point deadline;
  pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    int timeout = -1;
    if (pending) {
      // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(0, left));
    } else if (onIdle) {
      onIdle([this] {
        int unread = 0;
        return ::ioctl(inotifyFd_, FIONREAD, &unread) == 0 && unread == 0;
      });
    }
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      watcherLog().error("watch loop failed: path={} reason={}", url_.string(), std::strerror(errno));
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    const Clock::time_point now = Clock::now();
    // drainEvents() comes before the pending test, since unread events would make poll() return at
    // once.
    if ((fds[0].revents & POLLIN) != 0 && drainEvents() && !pending) {
      // The first test also keeps the subtraction from overflowing on min(). After a signal at 0
      // ms, changes at 30 and 60 ms give one signal at 100 ms; a change at 250 ms is signalled
      // immediately.
      if (lastSignal == Clock::time_point::min() || now - lastSignal >= kLatency) {
        feed_.push(RepoChange{});
        lastSignal = now;
      } else {
        pending = true;
        deadline = lastSignal + kLatency;
      }
    }
    if (pending && Clock::now() >= deadline) {
      feed_.push(RepoChange{});
      lastSignal = Clock::now();
      pending = false;
    }
  }
}

}  // namespace quorvex
