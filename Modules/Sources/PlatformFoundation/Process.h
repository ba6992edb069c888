// Child processes over posix_spawn: an argument vector (never a shell), environment, working folder,
// standard input, both outputs drained together, and an end by cancellation or time-out that kills the
// child's whole process group. Each child leads a process group of its own, and whatever is left of
// that group when the child has exited is killed before the child is reaped, so nothing it started
// outlives it. SIGPIPE is ignored process-wide before the first child starts.
#pragma once

#include "PlatformFoundation/Cancellation.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// A child could not be started (or its pipes could not be made); the message carries strerror.
class ProcessError : public std::runtime_error {
 public:
  ProcessError(std::string executable, int errorNumber, const std::string& message);
  [[nodiscard]] const std::string& executable() const noexcept { return executable_; }
  [[nodiscard]] int errorNumber() const noexcept { return errorNumber_; }

 private:
  std::string executable_;
  int errorNumber_;
};

struct ProcessOptions {
  /// Absolute path, a path relative to our current folder, or a name looked up on our PATH (see
  /// findExecutable) when it holds no "/".
  std::string executable;
  /// Arguments after argv[0] (argv[0] is the executable as given).
  std::vector<std::string> arguments;
  /// The child's whole environment; nullopt inherits ours.
  std::optional<std::map<std::string, std::string>> environment;
  /// Working folder; nullopt keeps ours.
  std::optional<std::string> workingDirectory;
  /// Written to the child's standard input, which is then closed; nullopt gives /dev/null.
  std::optional<std::string> standardInput;
  /// Ends the child (SIGTERM to its process group, SIGKILL after a grace) when it runs longer.
  std::optional<std::chrono::milliseconds> timeout;
  /// When set, standard output goes to this callback in chunks instead of into the result; returning
  /// false stops the child as a cancellation would (the result then has stoppedByCallback).
  std::function<bool(std::string_view chunk)> onStandardOutput;
};

struct ProcessResult {
  /// Exit status when the child exited; nullopt when a signal ended it or the status cannot be known.
  std::optional<int> exitCode;
  /// The signal that ended it, if any.
  std::optional<int> terminationSignal;
  // Both are nullopt when the status was lost: someone else reaped the child, as the kernel does
  // while SIGCHLD is ignored. Such a run never counts as succeeded.
  std::string standardOutput;
  std::string standardError;
  bool timedOut = false;
  bool stoppedByCallback = false;

  [[nodiscard]] bool succeeded() const noexcept { return exitCode && *exitCode == 0; }
};

/// Runs a child to its end: until both of its outputs closed and it was reaped. Throws ProcessError
/// when it cannot start (e.g. "cannot launch /nope: No such file or directory") and CancellationError
/// when the token is cancelled (the child's process group is ended and reaped first). A time-out is
/// not an error: the result has timedOut. Standard input the child does not read is dropped.
/// Blocks: never call it on the main thread (checked in debug builds).
[[nodiscard]] ProcessResult runProcess(const ProcessOptions& options, const CancelToken& token = {});

/// A long-lived child with pipes on all three standard streams, for peers spoken to over stdio.
/// Output arrives on a reader thread of its own through the callbacks, in order per stream. Once
/// destruction has begun no further callback runs (one already running finishes first).
class Subprocess {
 public:
  struct Callbacks {
    std::function<void(std::string_view)> onStandardOutput;
    std::function<void(std::string_view)> onStandardError;
    /// Runs once after both outputs closed and the child was reaped: exit code or signal (neither when
    /// the status was lost, see ProcessResult).
    std::function<void(std::optional<int> exitCode, std::optional<int> signal)> onExit;
  };

  /// Starts the child (standardInput/timeout/onStandardOutput of the options are ignored).
  /// Throws ProcessError.
  [[nodiscard]] static std::unique_ptr<Subprocess> spawn(const ProcessOptions& options, Callbacks callbacks);

  /// Sends SIGTERM to a child still running and returns without waiting: the grace, SIGKILL, reaping
  /// and the end of the reader happen on the background executor. Waits only for a callback already
  /// running on another thread. The callbacks are released on the reader's thread once it ends.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  /// Writes all bytes to the child's standard input, waiting while its pipe is full; false when it is
  /// closed or the child is gone. Waits for bytes queued by queueWrite to go first.
  bool write(std::string_view bytes);
  /// Hands the bytes to the child's standard input without ever waiting: what the pipe does not take
  /// now is queued and written by the reader's thread as the child reads, in order. False when the
  /// input is closed or an earlier write failed (the child stopped reading for good); then nothing
  /// is queued.
  bool queueWrite(std::string_view bytes);
  /// Bytes handed to queueWrite that the pipe has not taken yet.
  [[nodiscard]] std::size_t queuedInputBytes() const;
  /// Closes the input; queued bytes not yet written are dropped.
  void closeStandardInput();
  /// SIGTERM to the process group, then SIGKILL after `grace`.
  void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  /// Blocks until the child has exited and both outputs were delivered.
  void waitForExit();
  [[nodiscard]] int pid() const noexcept;
  [[nodiscard]] bool isRunning() const;

 private:
  struct Impl;
  explicit Subprocess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// Ends every child started by runProcess or Subprocess that has not been reaped yet: SIGTERM to
/// each one's process group, up to `grace` for all of them to be reaped, then SIGKILL to the groups
/// still there and a bounded wait (a few seconds) for those. For quitting: a child outlives us
/// otherwise, and the teardown of a destroyed Subprocess runs on the background executor, which
/// ends with the process. Gives how many children were still running. Blocks; any thread.
std::size_t endChildProcesses(std::chrono::milliseconds grace);

/// Looks an executable up on PATH (or the given search path); nullopt when none is executable.
/// Relative entries of the search path ("", ".") are skipped: they would name a different file in
/// every working folder. A name holding "/" is checked as it is.
[[nodiscard]] std::optional<std::string> findExecutable(std::string_view name, const char* searchPath = nullptr);

/// Makes writes to closed pipes and sockets fail with EPIPE instead of killing the process. Idempotent.
void ignoreSigpipe();

}  // namespace quorvex
