// One instance per user and data folder: the first launch holds a lock file there and listens on a
// local socket beside it; a later launch finds the lock held, asks the first over the socket to raise
// its main window and ends.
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

  /// Takes the lock in `dataFolder` when no live process holds it (a lock left by a dead one is taken over).
  explicit SingleInstance(const std::filesystem::path& dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  [[nodiscard]] bool isPrimary() const noexcept { return primary_; }
  /// Sends the raise message to the primary; false when it cannot be reached within `timeoutMs`.
  [[nodiscard]] bool askPrimaryToRaise(int timeoutMs = 3000) const;
  /// Primary only: calls `onRaise` on the main thread for every raise message. False when the socket
  /// cannot be bound.
  bool listen(std::function<void()> onRaise);
  [[nodiscard]] std::filesystem::path socketPath() const { return folder_ / socketFileName; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  bool primary_ = false;
};

}  // namespace quorvex
