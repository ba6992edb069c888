// One instance per user and data folder: the first launch holds a lock file there and listens on a
// local socket beside it; a later launch finds the lock held, asks the first over the socket to raise
// its main window and ends once the first answers that it did. A first instance that is quitting
// refuses (or cannot answer, its main thread busy ending), and the later launch then waits for the
// lock and starts in its place. A lock that cannot be written at all (a read-only folder, a full disk)
// is told apart from one held by another process, and so is a lock a process that is gone left in a
// folder where it cannot be removed (a crash, then the folder made read-only).
//
//   SingleInstance instance(applicationDataDirectory());
//   if (!instance.isPrimary() && instance.handOver() == SingleInstance::HandOver::raised) return 0;
//   instance.listen([&] { window.bringToFront(); });
//   ...  at the quit: instance.refuseRaises();
#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLocalServer;
class QLockFile;

namespace quorvex {

class SingleInstance : public QObject {
 public:
  static constexpr const char* lockFileName = "instance.lock";
  static constexpr const char* socketFileName = "instance.sock";
  /// What a later launch sends.
  static constexpr const char* raiseMessage = "raise\n";
  /// The primary's answers: its window was raised, or it is quitting and a new instance must start.
  static constexpr const char* raisedReply = "raised\n";
  static constexpr const char* quittingReply = "quitting\n";
  /// How long a later launch waits for the primary's answer or for its lock; longer than a quit takes.
  static constexpr std::chrono::milliseconds handOverLimit{60000};

  /// How a later launch ended its wait on the primary.
  enum class HandOver {
    raised,      ///< the primary raised its window: this launch ends
    primary,     ///< the primary quit meanwhile: this launch holds the lock now and starts
    unanswered,  ///< the primary neither answered nor quit within the limit
  };

  /// How taking the lock went.
  enum class LockOutcome {
    primary,               ///< this process holds it
    heldByAnotherProcess,  ///< a live process holds it: ask it to raise its window
    folderNotWritable,     ///< the folder is read-only or not the user's
    writeFailed,           ///< the lock file could not be written (a full disk, an I/O error)
  };

  /// Takes the lock in `dataFolder` when no live process holds it (a lock left by a dead one is taken over).
  explicit SingleInstance(const std::filesystem::path& dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  [[nodiscard]] bool isPrimary() const noexcept { return outcome_ == LockOutcome::primary; }
  [[nodiscard]] LockOutcome lockOutcome() const noexcept { return outcome_; }
  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  /// A later launch: asks the primary to raise its window until it answers so, or takes the lock once
  /// the primary has quit (a quitting primary refuses, or its socket is gone), within `limit`.
  [[nodiscard]] HandOver handOver(std::chrono::milliseconds limit = handOverLimit);
  /// Called on the launch's thread after each try of handOver that got neither a raise nor the lock,
  /// before it waits to try again.
  void setOnRetry(std::function<void()> onRetry) { onRetry_ = std::move(onRetry); }
  /// Primary only: calls `onRaise` on the main thread for every raise message, and answers it. False
  /// when the socket cannot be bound.
  bool listen(std::function<void()> onRaise);
  /// Primary only, at the quit: raises are refused from now on and the socket stops listening, so a
  /// launch meanwhile waits for the lock instead of counting on a window that is about to close.
  void refuseRaises();
  [[nodiscard]] std::filesystem::path socketPath() const { return folder_ / socketFileName; }

  /// For a lock file that is there and was not taken: a live holder's, or one left by a process that
  /// is gone, which a writable folder lets this launch take over (primary) and a read-only one does not.
  [[nodiscard]] static LockOutcome heldLockOutcome(bool holderAlive, bool folderWritable);

 private:
  /// The process named in the lock file runs (on this machine), or the file cannot tell.
  [[nodiscard]] bool holderIsAlive() const;
  [[nodiscard]] static bool isFolderWritable(const std::filesystem::path& folder);
  /// Takes the lock if it is free now (or left by a dead process).
  [[nodiscard]] bool tryTakeLock();
  /// One raise request: the answer, or nothing when the primary could not be reached or went away.
  [[nodiscard]] std::optional<bool> askPrimaryToRaise(std::chrono::steady_clock::time_point deadline);

  std::filesystem::path folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  bool refusing_ = false;
  std::function<void()> onRetry_;
  LockOutcome outcome_ = LockOutcome::heldByAnotherProcess;
};

}  // namespace quorvex
