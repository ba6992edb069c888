// One instance per user and data folder: the first launch holds a lock file there and listens on a
// local socket beside it; a later launch finds the lock held, asks the first over the socket to raise
// its main window and ends. A lock that cannot be written at all (a read-only folder, a full disk) is
// told apart from one held by another process, and so is a lock a process that is gone left in a
// folder where it cannot be removed (a crash, then the folder made read-only).
//
//   SingleInstance instance(applicationDataDirectory());
//   if (!instance.isPrimary()) return instance.askPrimaryToRaise() ? 0 : 1;
//   instance.listen([&] { window.bringToFront(); });
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace quorvex {

class SingleInstance : public QObject {
 public:
  static constexpr const char* lockFileName = "instance.lock";
  static constexpr const char* socketFileName = "instance.sock";
  /// What a later launch sends.
  static constexpr const char* raiseMessage = "raise\n";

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
  /// Sends the raise message to the primary; false when it cannot be reached within `timeoutMs`.
  [[nodiscard]] bool askPrimaryToRaise(int timeoutMs = 3000) const;
  /// Primary only: calls `onRaise` on the main thread for every raise message. False when the socket
  /// cannot be bound.
  bool listen(std::function<void()> onRaise);
  [[nodiscard]] std::filesystem::path socketPath() const { return folder_ / socketFileName; }

  /// For a lock file that is there and was not taken: a live holder's, or one left by a process that
  /// is gone, which a writable folder lets this launch take over (primary) and a read-only one does not.
  [[nodiscard]] static LockOutcome heldLockOutcome(bool holderAlive, bool folderWritable);

 private:
  /// The process named in the lock file runs (on this machine), or the file cannot tell.
  [[nodiscard]] bool holderIsAlive() const;
  [[nodiscard]] static bool isFolderWritable(const std::filesystem::path& folder);

  std::filesystem::path folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  LockOutcome outcome_ = LockOutcome::heldByAnotherProcess;
};

}  // namespace quorvex
