// Child processes over posix_spawn, drained with poll(2), ended by process group.
#include "PlatformFoundation/Process.h"

#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace quorvex {

ProcessError::ProcessError(std::string executable, int errorNumber, const std::string& message)
    : std::runtime_error(message), executable_(std::move(executable)), errorNumber_(errorNumber) {}

namespace {

using Clock = std::chrono::steady_clock;

/// Between SIGTERM and SIGKILL.
constexpr auto kTerminationGrace = std::chrono::seconds(2);
/// After SIGKILL, how long to wait for the pipes to close before giving up on them: a process that
/// left the group (setsid) may hold them open for ever.
constexpr auto kAbandonPipesAfterKill = std::chrono::seconds(1);
constexpr std::size_t kReadChunk = 64 * 1024;

std::string errorText(int errorNumber) {
  std::array<char, 256> buffer{};
  // The GNU strerror_r, which may return a static string instead of filling the buffer.
  return ::strerror_r(errorNumber, buffer.data(), buffer.size());
}

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

[[noreturn]] void throwSystemError(const std::string& executable, int errorNumber, const std::string& what) {
  throw ProcessError(executable, errorNumber, what + ": " + errorText(errorNumber));
}

/// A close-on-exec pipe whose ends are both above the standard descriptors, so a dup2 onto 0, 1 or 2
/// in the child never meets an end that already has that number (and would keep close-on-exec).
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

UniqueFd aboveStandardDescriptors(int fd) {
  if (fd > STDERR_FILENO) return UniqueFd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return UniqueFd(moved);
}

Pipe makePipe(const std::string& executable) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) throwSystemError(executable, errno, "cannot create a pipe for " + executable);
  Pipe pipe{aboveStandardDescriptors(fds[0]), aboveStandardDescriptors(fds[1])};
  if (!pipe.read || !pipe.write) throwSystemError(executable, errno, "cannot create a pipe for " + executable);
  return pipe;
}

UniqueFd makeEventFd(const std::string& executable) {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) throwSystemError(executable, errno, "cannot create an event descriptor for " + executable);
  return fd;
}

void signalEventFd(int fd) noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

void clearEventFd(int fd) noexcept {
  std::uint64_t value = 0;
  [[maybe_unused]] ssize_t ignored = ::read(fd, &value, sizeof value);
}

/// A descriptor that polls readable once the child exits; invalid where the kernel has none.
/// (glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, hence the raw system call.)
UniqueFd openPidFd(pid_t pid) noexcept { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

/// The whole process group of a child we have not reaped yet. Until it is reaped the child's pid
/// (and with it the group id) cannot be reused, so this never reaches a stranger.
void signalGroup(pid_t pid, int signal) noexcept { ::kill(-pid, signal); }


/// Blocks until the child has been reaped; gives its wait status, or nullopt when it cannot be known:
/// ECHILD means someone else reaped it (or SIGCHLD is ignored and the kernel did), and that status is
/// lost. An unknown status must never read as a clean exit.
std::optional<int> reap(pid_t pid) noexcept {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

/// True when the child has exited, without reaping it.
bool hasExited(pid_t pid) noexcept {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;
  }
}

/// True only while the child is a zombie nobody reaped: its pid, and with it its group id, are still ours.
bool isUnreapedZombie(pid_t pid) noexcept {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return false;
  }
}

/// For a child that has exited and is not reaped yet: SIGKILL to what is left of its group (children
/// of its own that ignored the SIGTERM it ended on, say). Its zombie still holds the group id, so this
/// reaches nobody else; once it is reaped nothing of ours could end them.
void endRestOfGroup(pid_t pid) noexcept {
  if (isUnreapedZombie(pid)) signalGroup(pid, SIGKILL);
}

/// Blocks until the child has exited, without reaping it.
void awaitExit(pid_t pid) noexcept {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return;
  }
}

/// Leaves both unset for an unknown status.
void decodeStatus(std::optional<int> waitStatus, std::optional<int>& exitCode, std::optional<int>& signal) {
  if (!waitStatus) return;
  const int status = *waitStatus;
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
}

int pollTimeout(std::optional<Clock::time_point> wakeAt, Clock::time_point now) {
  if (!wakeAt) return -1;
  if (*wakeAt <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

/// The file to run. A bare name is looked up on our PATH here rather than by posix_spawnp: that
/// searches after the child's chdir, so a relative PATH entry would pick a file from the working
/// folder (a repository, say). A relative path is taken from our current folder, as Foundation does.
std::string resolveExecutable(const std::string& executable) {
  if (executable.find('/') == std::string::npos) {
    auto found = findExecutable(executable);
    if (!found) throw ProcessError(executable, ENOENT, "cannot launch " + executable + ": " + errorText(ENOENT));
    return *found;
  }
  if (executable.front() == '/') return executable;
  std::error_code error;
  auto absolute = std::filesystem::absolute(executable, error);
  return error ? executable : absolute.string();
}

struct Launched {
  pid_t pid = -1;
  UniqueFd input;  // only with a standard input pipe
  UniqueFd output;
  UniqueFd error;
};

/// Starts the child in a process group of its own, with pipes on standard output and error and
/// either a pipe or /dev/null on standard input. Throws ProcessError.
Launched launch(const ProcessOptions& options, bool pipeInput) {
  ignoreSigpipe();
  const std::string& executable = options.executable;
  const std::string path = resolveExecutable(executable);

  std::optional<Pipe> input;
  if (pipeInput) input = makePipe(executable);
  Pipe output = makePipe(executable);
  Pipe error = makePipe(executable);

  SpawnFileActions actions;
  if (input) {
    ::posix_spawn_file_actions_adddup2(actions.get(), input->read.get(), STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
  if (options.workingDirectory) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str());
  }
  // Ours are close-on-exec already; this also keeps out descriptors other libraries opened without it.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  SpawnAttributes attributes;
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaultSignals;
  sigemptyset(&defaultSignals);
  // We ignore SIGPIPE, and an ignored signal stays ignored across exec; the child gets the default.
  sigaddset(&defaultSignals, SIGPIPE);
  ::posix_spawnattr_setsigmask(attributes.get(), &noSignals);
  ::posix_spawnattr_setsigdefault(attributes.get(), &defaultSignals);
  ::posix_spawnattr_setpgroup(attributes.get(), 0);
  ::posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(options.arguments.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environmentEntries;
  std::vector<char*> envp;
  char** environment = environ;
  if (options.environment) {
    environmentEntries.reserve(options.environment->size());
    for (const auto& [name, value] : *options.environment) environmentEntries.push_back(name + "=" + value);
    for (std::string& entry : environmentEntries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    environment = envp.data();
  }

  pid_t pid = -1;
  int result = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environment);
  if (result != 0) {
    if (options.workingDirectory) {
      // posix_spawn gives one code for the chdir and the exec; say which folder was missing.
      struct stat info {};
      if (::stat(options.workingDirectory->c_str(), &info) != 0) {
        int folderError = errno;
        throw ProcessError(executable, folderError,
                           "cannot launch " + executable + " in " + *options.workingDirectory + ": " +
                               errorText(folderError));
      }
    }
    throw ProcessError(executable, result, "cannot launch " + executable + ": " + errorText(result));
  }

  Launched launched;
  launched.pid = pid;
  if (input) launched.input = std::move(input->write);
  launched.output = std::move(output.read);
  launched.error = std::move(error.read);
  return launched;  // the child's ends close here, so its exit brings end-of-file
}

/// Every child started here that has not been reaped yet, each with the means to signal its group
/// while it is not, so that quitting can end them all: a child does not die with us, and the
/// teardown of a destroyed Subprocess runs on an executor that does.
class LiveChildren {
 public:
  /// Signals the child's group and gives true while the child is not reaped; false once it is.
  using Signaller = std::function<bool(int signal)>;

  static LiveChildren& shared() {
    static auto* const table = new LiveChildren();  // never destroyed: children may end during exit
    return *table;
  }

  /// Held by a launch from before its child starts until the child is listed, so that signalAll()
  /// never misses a child that is already running.
  [[nodiscard]] std::shared_lock<std::shared_mutex> launching() { return std::shared_lock(launches_); }

  std::uint64_t add(Signaller signaller) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    children_.emplace(id, std::move(signaller));
    return id;
  }

  void remove(std::uint64_t id) noexcept {
    {
      std::lock_guard lock(mutex_);
      children_.erase(id);
    }
    changed_.notify_all();
  }

  /// Sends `signal` to every child still listed; how many were not reaped. The signallers run
  /// outside the table's lock (each takes its child's own).
  std::size_t signalAll(int signal) {
    std::vector<Signaller> listed;
    {
      const std::unique_lock launchesDone(launches_);
      std::lock_guard lock(mutex_);
      for (const auto& [id, signaller] : children_) listed.push_back(signaller);
    }
    std::size_t alive = 0;
    for (const Signaller& signaller : listed) alive += signaller(signal) ? 1 : 0;
    return alive;
  }

  /// Waits until every listed child was reaped, or until `deadline`; true when none is left.
  bool waitUntilEmpty(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return children_.empty(); });
  }

 private:
  LiveChildren() = default;

  std::shared_mutex launches_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  std::map<std::uint64_t, Signaller> children_;
  std::uint64_t nextId_ = 1;
};

/// A child of runProcess as the live-children table sees it. Reaping happens under `mutex`, so a
/// signal from the table never reaches a process that reused the pid.
struct TrackedChild {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;
};

/// Lists a runProcess child in the live-children table for as long as it lives.
class TrackedChildEntry {
 public:
  explicit TrackedChildEntry(const std::shared_ptr<TrackedChild>& child)
      : id_(LiveChildren::shared().add([child](int signal) {
          std::lock_guard lock(child->mutex);
          if (child->reaped) return false;
          signalGroup(child->pid, signal);
          return true;
        })) {}
  ~TrackedChildEntry() { LiveChildren::shared().remove(id_); }
  TrackedChildEntry(const TrackedChildEntry&) = delete;
  TrackedChildEntry& operator=(const TrackedChildEntry&) = delete;

 private:
  std::uint64_t id_;
};

/// Kills and reaps a child left behind when an exception unwinds.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid, std::shared_ptr<TrackedChild> tracked = nullptr)
      : pid_(pid), tracked_(std::move(tracked)) {}
  ~ChildGuard() {
    if (pid_ < 0) return;
    signalGroup(pid_, SIGKILL);
    if (!tracked_) {
      reap(pid_);
      return;
    }
    std::lock_guard lock(tracked_->mutex);
    reap(pid_);
    tracked_->reaped = true;
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  void release() noexcept { pid_ = -1; }

 private:
  pid_t pid_;
  std::shared_ptr<TrackedChild> tracked_;
};

enum class StopReason { none, timedOut, stoppedByCallback, cancelled };

}  // namespace

// MARK: - runProcess

ProcessResult runProcess(const ProcessOptions& options, const CancelToken& token) {
  assertNotOnMainThread("runProcess");
  token.throwIfCancelled();
  UniqueFd wake = makeEventFd(options.executable);
  auto tracked = std::make_shared<TrackedChild>();
  std::shared_lock launching = LiveChildren::shared().launching();
  Launched child = launch(options, options.standardInput.has_value());
  tracked->pid = child.pid;
  ChildGuard guard(child.pid, tracked);
  const TrackedChildEntry listed(tracked);
  launching.unlock();
  UniqueFd exitFd = openPidFd(child.pid);  // optional: without it the exit is polled for
  // Destroyed before `wake` closes: it waits for a cancellation callback running on another thread.
  CancelRegistration registration(token, [fd = wake.get()] { signalEventFd(fd); });

  ProcessResult result;
  std::string_view pendingInput;
  if (child.input) {
    pendingInput = *options.standardInput;
    if (pendingInput.empty()) child.input.reset();
  }
  for (const UniqueFd* fd : {&child.input, &child.output, &child.error}) {
    if (*fd) setNonBlocking(fd->get());
  }

  StopReason stop = StopReason::none;
  const std::optional<Clock::time_point> deadline =
      options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;
  std::optional<Clock::time_point> killAt;
  std::optional<Clock::time_point> abandonPipesAt;
  bool deliverOutput = true;
  bool reaped = false;
  std::optional<int> status;
  auto exitPollDelay = std::chrono::milliseconds(1);
  std::string buffer(kReadChunk, '\0');

  auto beginStop = [&](StopReason reason) {
    if (stop != StopReason::none) return;
    stop = reason;
    child.input.reset();
    signalGroup(child.pid, SIGTERM);
    killAt = Clock::now() + kTerminationGrace;
  };

  // Reads once from a readable output; false at its end.
  auto readFrom = [&](UniqueFd& fd, bool isStandardOutput) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    if (!isStandardOutput) {
      result.standardError.append(chunk);
    } else if (!options.onStandardOutput) {
      result.standardOutput.append(chunk);
    } else if (deliverOutput && !options.onStandardOutput(chunk)) {
      deliverOutput = false;  // the rest is drained and dropped while the child goes
      beginStop(StopReason::stoppedByCallback);
    }
    return true;
  };

  while (!reaped) {
    const bool pipesOpen = child.output || child.error;
    if (!pipesOpen && !exitFd) {
      // No pidfd to wait on: look for the exit now, then poll for it with a growing interval.
      std::lock_guard lock(tracked->mutex);
      if (hasExited(child.pid)) {
        endRestOfGroup(child.pid);
        status = reap(child.pid);  // nullopt when someone else reaped it
        reaped = true;
        tracked->reaped = true;
        break;
      }
    }

    std::array<pollfd, 5> fds{};
    nfds_t count = 0;
    auto add = [&](const UniqueFd& fd, short events) -> pollfd* {
      if (!fd) return nullptr;
      fds[count] = pollfd{fd.get(), events, 0};
      return &fds[count++];
    };
    pollfd* wakeEntry = add(wake, POLLIN);
    pollfd* inputEntry = add(child.input, POLLOUT);
    pollfd* outputEntry = add(child.output, POLLIN);
    pollfd* errorEntry = add(child.error, POLLIN);
    pollfd* exitEntry = pipesOpen ? nullptr : add(exitFd, POLLIN);

    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wakeAt = earliest(killAt, abandonPipesAt);
    if (stop == StopReason::none) wakeAt = earliest(wakeAt, deadline);
    if (!pipesOpen && !exitFd) wakeAt = earliest(wakeAt, now + exitPollDelay);
    if (::poll(fds.data(), count, pollTimeout(wakeAt, now)) < 0 && errno != EINTR) {
      throwSystemError(options.executable, errno, "cannot wait for " + options.executable);
    }
    if (!pipesOpen && !exitFd) exitPollDelay = std::min(exitPollDelay * 2, std::chrono::milliseconds(50));

    now = Clock::now();
    if (wakeEntry && wakeEntry->revents) clearEventFd(wake.get());
    if (token.isCancelled()) beginStop(StopReason::cancelled);
    if (deadline && now >= *deadline) beginStop(StopReason::timedOut);
    if (killAt && now >= *killAt) {
      signalGroup(child.pid, SIGKILL);
      killAt.reset();
      abandonPipesAt = now + kAbandonPipesAfterKill;
    }

    if (inputEntry && inputEntry->revents && child.input) {
      ssize_t n = ::write(child.input.get(), pendingInput.data(), pendingInput.size());
      if (n > 0) {
        pendingInput.remove_prefix(static_cast<std::size_t>(n));
        if (pendingInput.empty()) child.input.reset();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        child.input.reset();  // EPIPE: the child stopped reading; the rest is not wanted
      }
    }
    if (outputEntry && outputEntry->revents && !readFrom(child.output, true)) child.output.reset();
    if (errorEntry && errorEntry->revents && !readFrom(child.error, false)) child.error.reset();

    if (abandonPipesAt && now >= *abandonPipesAt) {
      child.output.reset();
      child.error.reset();
      abandonPipesAt.reset();
    }
    if (exitEntry && exitEntry->revents) {
      std::lock_guard lock(tracked->mutex);
      endRestOfGroup(child.pid);
      status = reap(child.pid);
      reaped = true;
      tracked->reaped = true;
    }
  }
  guard.release();

  decodeStatus(status, result.exitCode, result.terminationSignal);
  switch (stop) {
    case StopReason::none:
      break;
    case StopReason::timedOut:
      result.timedOut = true;
      break;
    case StopReason::stoppedByCallback:
      result.stoppedByCallback = true;
      break;
    case StopReason::cancelled:
      throw CancellationError();
  }
  return result;
}

// MARK: - Subprocess

namespace {

struct SubprocessState {
  pid_t pid = -1;
  Subprocess::Callbacks callbacks;
  UniqueFd output;
  UniqueFd error;
  UniqueFd wake;    // tells the reader to stop
  UniqueFd exitFd;  // pidfd, when the kernel has them

  std::mutex inputMutex;  // serialises writes
  std::condition_variable inputDrained;
  UniqueFd input;             // non-blocking
  std::deque<std::string> inputQueue;  // bytes the pipe has not taken yet, in order
  std::size_t inputQueueOffset = 0;    // of the front element, already written
  std::size_t queuedInputBytes = 0;
  bool inputFailed = false;   // a write failed: the child no longer reads
  bool blockingWrite = false; // write() is between two parts of its bytes: the queue waits
  bool readerGone = false;    // nobody drains the queue any more

  /// Under `inputMutex`: writes queued bytes until the pipe is full. False on a failed write, which
  /// drops the queue and closes the input.
  bool drainInputLocked() {
    if (blockingWrite) return true;
    while (input && !inputQueue.empty()) {
      const std::string& front = inputQueue.front();
      ssize_t n = ::write(input.get(), front.data() + inputQueueOffset, front.size() - inputQueueOffset);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        failInputLocked();  // EPIPE: nobody reads any more (SIGPIPE is ignored)
        return false;
      }
      inputQueueOffset += static_cast<std::size_t>(n);
      queuedInputBytes -= static_cast<std::size_t>(n);
      if (inputQueueOffset == front.size()) {
        inputQueue.pop_front();
        inputQueueOffset = 0;
      }
    }
    if (inputQueue.empty()) inputDrained.notify_all();
    return true;
  }

  void failInputLocked() {
    inputFailed = true;
    input.reset();
    dropInputQueueLocked();
  }

  void dropInputQueueLocked() {
    inputQueue.clear();
    inputQueueOffset = 0;
    queuedInputBytes = 0;
    inputDrained.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool exited = false;     // the child has exited (it may not be reaped yet)
  bool reaped = false;
  bool finished = false;   // the reader is done and onExit was delivered
  bool closing = false;    // the Subprocess is being destroyed: no more callbacks
  bool inCallback = false; // a callback is running on the reader's thread
  bool stopReader = false;
  /// The child's entry in the live-children table, removed once it is reaped.
  std::uint64_t liveEntry = 0;

  /// Under `mutex`: refreshes `exited`.
  bool exitedLocked() {
    if (!exited && !reaped && hasExited(pid)) exited = true;
    return exited || reaped;
  }

  /// Runs `call` unless destruction has begun; the destructor waits for one already running, so no
  /// callback outlives the Subprocess's owner.
  template <typename F>
  void callBack(F&& call) {
    {
      std::lock_guard lock(mutex);
      if (closing) return;
      inCallback = true;
    }
    try {
      call();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "quorvex: a callback of pid %d threw: %s\n", pid, error.what());
    } catch (...) {
      std::fprintf(stderr, "quorvex: a callback of pid %d threw\n", pid);
    }
    {
      std::lock_guard lock(mutex);
      inCallback = false;
    }
    changed.notify_all();
  }
};

void deliver(SubprocessState& state, const std::function<void(std::string_view)>& callback, std::string_view chunk) {
  if (callback) state.callBack([&] { callback(chunk); });
}

/// SIGTERM to the group, up to `grace` for the child to exit, then SIGKILL to whatever is left of the
/// group. Waits for the exit itself rather than for the reader: this may run on the reader's thread.
void endGroup(SubprocessState& state, Clock::duration grace) {
  {
    std::lock_guard lock(state.mutex);
    if (state.reaped) return;
    signalGroup(state.pid, SIGTERM);
  }
  const auto deadline = Clock::now() + grace;
  for (auto delay = std::chrono::milliseconds(1);;) {
    {
      std::lock_guard lock(state.mutex);
      if (state.exitedLocked()) break;
    }
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (state.exitFd) {
      pollfd entry{state.exitFd.get(), POLLIN, 0};
      ::poll(&entry, 1, pollTimeout(deadline, now));
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(delay, deadline - now));
      delay = std::min(delay * 2, std::chrono::milliseconds(50));
    }
  }
  // The rest of the group too, even when the child itself went: nothing of it may outlive us.
  std::lock_guard lock(state.mutex);
  if (!state.reaped) signalGroup(state.pid, SIGKILL);
}

void readerLoop(std::shared_ptr<SubprocessState> state) {
  std::string buffer(kReadChunk, '\0');
  for (;;) {
    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    fds[count++] = pollfd{state->wake.get(), POLLIN, 0};
    if (state->output) fds[count++] = pollfd{state->output.get(), POLLIN, 0};
    if (state->error) fds[count++] = pollfd{state->error.get(), POLLIN, 0};
    if (count == 1) break;
    const nfds_t outputs = count;
    int inputFd = -1;
    {
      std::lock_guard lock(state->inputMutex);
      if (state->input && !state->inputQueue.empty() && !state->blockingWrite) inputFd = state->input.get();
    }
    if (inputFd >= 0) fds[count++] = pollfd{inputFd, POLLOUT, 0};
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      clearEventFd(state->wake.get());
      std::lock_guard lock(state->mutex);
      if (state->stopReader) break;
    }
    if (inputFd >= 0 && fds[outputs].revents) {
      std::lock_guard lock(state->inputMutex);
      // The input may have been closed since the poll began; its number then means nothing.
      if (state->input && state->input.get() == inputFd) (void)state->drainInputLocked();
    }
    for (nfds_t i = 1; i < outputs; ++i) {
      if (!fds[i].revents) continue;
      const bool isOutput = state->output && fds[i].fd == state->output.get();
      UniqueFd& fd = isOutput ? state->output : state->error;
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        fd.reset();
        continue;
      }
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      deliver(*state, isOutput ? state->callbacks.onStandardOutput : state->callbacks.onStandardError, chunk);
    }
  }
  state->output.reset();
  state->error.reset();
  {
    // Bytes still queued would wait for ever (and a write() behind them with them).
    std::lock_guard lock(state->inputMutex);
    state->readerGone = true;
    if (!state->inputQueue.empty()) state->failInputLocked();
  }

  // Wait without reaping first, then reap under the lock, so terminate() never signals a group whose
  // id may already belong to someone else.
  awaitExit(state->pid);
  std::optional<int> status;
  {
    std::lock_guard lock(state->mutex);
    state->exited = true;
    endRestOfGroup(state->pid);
    status = reap(state->pid);
    state->reaped = true;
  }
  LiveChildren::shared().remove(state->liveEntry);
  state->changed.notify_all();

  std::optional<int> exitCode;
  std::optional<int> signal;
  decodeStatus(status, exitCode, signal);
  if (state->callbacks.onExit) state->callBack([&] { state->callbacks.onExit(exitCode, signal); });
  // The callbacks may own things that refer back to their owner; they go on this thread, now.
  state->callbacks = {};
  {
    std::lock_guard lock(state->mutex);
    state->finished = true;
  }
  state->changed.notify_all();
}

}  // namespace

struct Subprocess::Impl {
  std::shared_ptr<SubprocessState> state;
  std::thread reader;
};

Subprocess::Subprocess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Subprocess> Subprocess::spawn(const ProcessOptions& options, Callbacks callbacks) {
  assertNotOnMainThread("Subprocess.spawn");
  auto state = std::make_shared<SubprocessState>();
  state->wake = makeEventFd(options.executable);
  std::shared_lock launching = LiveChildren::shared().launching();
  Launched child = launch(options, true);
  ChildGuard guard(child.pid);
  state->pid = child.pid;
  state->callbacks = std::move(callbacks);
  state->input = std::move(child.input);
  state->output = std::move(child.output);
  state->error = std::move(child.error);
  state->exitFd = openPidFd(child.pid);
  setNonBlocking(state->output.get());
  setNonBlocking(state->error.get());
  setNonBlocking(state->input.get());

  state->liveEntry = LiveChildren::shared().add([weak = std::weak_ptr<SubprocessState>(state)](int signal) {
    const auto held = weak.lock();
    if (!held) return false;
    std::lock_guard lock(held->mutex);
    if (held->reaped) return false;
    signalGroup(held->pid, signal);
    return true;
  });
  launching.unlock();
  auto impl = std::make_unique<Impl>();
  impl->state = state;
  try {
    impl->reader = std::thread(readerLoop, state);
  } catch (...) {
    LiveChildren::shared().remove(state->liveEntry);
    throw;
  }
  guard.release();
  return std::unique_ptr<Subprocess>(new Subprocess(std::move(impl)));
}

Subprocess::~Subprocess() {
  std::shared_ptr<SubprocessState> state = impl_->state;
  const bool onReader = impl_->reader.get_id() == std::this_thread::get_id();
  {
    std::unique_lock lock(state->mutex);
    state->closing = true;
    state->stopReader = true;
    // A callback running now may use our owner: it finishes first (unless it is the one destroying us).
    if (!onReader) state->changed.wait(lock, [&] { return !state->inCallback; });
    if (!state->reaped) signalGroup(state->pid, SIGTERM);
  }
  closeStandardInput();
  signalEventFd(state->wake.get());

  // A child may ignore SIGTERM for the whole grace: the rest of the teardown (SIGKILL, reaping,
  // joining the reader, releasing the callbacks) goes to the background instead of holding the caller.
  auto reader = std::make_shared<std::thread>(std::move(impl_->reader));
  if (onReader) reader->detach();  // destroyed from a callback: the reader finishes on its own
  Job teardown = [state, reader] {
    endGroup(*state, kTerminationGrace);
    if (reader->joinable()) reader->join();
  };
  try {
    BackgroundExecutor::shared().post(teardown);
  } catch (...) {
    teardown();  // no thread to hand it to: do it here rather than leak the child
  }
}

std::size_t endChildProcesses(std::chrono::milliseconds grace) {
  LiveChildren& children = LiveChildren::shared();
  const std::size_t running = children.signalAll(SIGTERM);
  if (running == 0) return 0;
  if (!children.waitUntilEmpty(Clock::now() + grace)) {
    (void)children.signalAll(SIGKILL);
    // A killed child is reaped by its own reader or runProcess; wait for that, bounded.
    (void)children.waitUntilEmpty(Clock::now() + kAbandonPipesAfterKill + kTerminationGrace);
  }
  return running;
}

bool Subprocess::write(std::string_view bytes) {
  SubprocessState& state = *impl_->state;
  std::unique_lock lock(state.inputMutex);
  state.inputDrained.wait(lock, [&] { return !state.input || (state.inputQueue.empty() && !state.blockingWrite); });
  state.blockingWrite = true;
  struct EndWrite {
    SubprocessState& state;
    ~EndWrite() {
      state.blockingWrite = false;
      state.inputDrained.notify_all();
      if (!state.inputQueue.empty()) signalEventFd(state.wake.get());  // bytes queued meanwhile
    }
  } endWrite{state};
  while (state.input && !bytes.empty()) {
    ssize_t n = ::write(state.input.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The pipe is full: wait for room outside the lock, so closeStandardInput() is not held up.
        pollfd entry{state.input.get(), POLLOUT, 0};
        lock.unlock();
        (void)::poll(&entry, 1, 100);
        lock.lock();
        continue;
      }
      state.failInputLocked();  // EPIPE: nobody reads any more (SIGPIPE is ignored)
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return bytes.empty();
}

bool Subprocess::queueWrite(std::string_view bytes) {
  SubprocessState& state = *impl_->state;
  {
    std::lock_guard lock(state.inputMutex);
    if (!state.input || state.inputFailed) return false;
    if (bytes.empty()) return true;
    const bool wasIdle = state.inputQueue.empty();
    state.inputQueue.emplace_back(bytes);
    state.queuedInputBytes += bytes.size();
    if (!wasIdle && !state.readerGone) return true;  // the reader already waits for room
    if (!state.drainInputLocked()) return false;
    if (state.inputQueue.empty()) return true;
    if (state.readerGone) {
      state.failInputLocked();
      return false;
    }
  }
  signalEventFd(state.wake.get());  // the reader now waits for room as well
  return true;
}

std::size_t Subprocess::queuedInputBytes() const {
  SubprocessState& state = *impl_->state;
  std::lock_guard lock(state.inputMutex);
  return state.queuedInputBytes;
}

void Subprocess::closeStandardInput() {
  SubprocessState& state = *impl_->state;
  std::lock_guard lock(state.inputMutex);
  state.input.reset();
  state.dropInputQueueLocked();
}

void Subprocess::terminate(std::chrono::milliseconds grace) { endGroup(*impl_->state, grace); }

void Subprocess::waitForExit() {
  if (impl_->reader.get_id() == std::this_thread::get_id()) return;  // from a callback: would never end
  SubprocessState& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.finished; });
}

int Subprocess::pid() const noexcept { return impl_->state->pid; }

bool Subprocess::isRunning() const {
  SubprocessState& state = *impl_->state;
  std::lock_guard lock(state.mutex);
  return !state.exitedLocked();
}

// MARK: - Lookup and signals

std::optional<std::string> findExecutable(std::string_view name, const char* searchPath) {
  auto isExecutableFile = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return isExecutableFile(path) ? std::optional(path) : std::nullopt;
  }
  const char* pathVariable = searchPath ? searchPath : std::getenv("PATH");
  std::string_view entries = pathVariable ? pathVariable : "/bin:/usr/bin";
  while (true) {
    std::size_t colon = entries.find(':');
    std::string_view entry = entries.substr(0, colon);
    // Relative entries ("", ".") name a different file in every working folder; they are skipped.
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    entries.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
  });
}

}  // namespace quorvex
