#include "App/Windows/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace quorvex {

SingleInstance::SingleInstance(const std::filesystem::path& dataFolder, QObject* parent)
    : QObject(parent),
      folder_(dataFolder),
      lock_(std::make_unique<QLockFile>(QString::fromStdString((dataFolder / lockFileName).string()))) {
  lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
  if (lock_->tryLock(0)) {
    outcome_ = LockOutcome::primary;
    return;
  }
  switch (lock_->error()) {
    case QLockFile::LockFailedError:
      outcome_ = heldLockOutcome(holderIsAlive(), isFolderWritable(dataFolder));
      // A lock left by a dead process in a writable folder: another launch was removing it too.
      if (outcome_ == LockOutcome::primary) {
        outcome_ = lock_->tryLock(100) ? LockOutcome::primary : LockOutcome::heldByAnotherProcess;
      }
      break;
    case QLockFile::PermissionError:
      outcome_ = LockOutcome::folderNotWritable;
      break;
    default:
      // Qt reports a lock file it could not create or write in full (a full disk) as unknown.
      outcome_ = LockOutcome::writeFailed;
      break;
  }
}

SingleInstance::LockOutcome SingleInstance::heldLockOutcome(bool holderAlive, bool folderWritable) {
  if (holderAlive) return LockOutcome::heldByAnotherProcess;
  return folderWritable ? LockOutcome::primary : LockOutcome::folderNotWritable;
}

bool SingleInstance::holderIsAlive() const {
  qint64 pid = 0;
  QString host;
  QString application;
  // Unreadable (being written at this moment) or from another machine: taken for a live holder.
  if (!lock_->getLockInfo(&pid, &host, &application) || pid <= 0) return true;
  if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool SingleInstance::isFolderWritable(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::tryTakeLock() {
  if (lock_->tryLock(0)) {
    outcome_ = LockOutcome::primary;
    return true;
  }
  if (lock_->error() == QLockFile::LockFailedError &&
      heldLockOutcome(holderIsAlive(), isFolderWritable(folder_)) == LockOutcome::primary && lock_->tryLock(100)) {
    outcome_ = LockOutcome::primary;
    return true;
  }
  return false;
}

std::optional<bool> SingleInstance::askPrimaryToRaise(std::chrono::steady_clock::time_point deadline) {
  const auto remainingMs = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 250));
  };
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath().string()));
  if (!socket.waitForConnected(remainingMs())) return std::nullopt;
  socket.write(raiseMessage);
  if (!socket.waitForBytesWritten(remainingMs())) return std::nullopt;
  QByteArray answer;
  // A primary whose main thread is ending (a quit) answers nothing until its process is gone and the
  // connection with it: meanwhile its lock is tried, so the wait ends either way.
  while (std::chrono::steady_clock::now() < deadline) {
    socket.waitForReadyRead(remainingMs());
    answer += socket.readAll();
    if (answer.contains(raisedReply)) return true;
    if (answer.contains(quittingReply) || socket.state() != QLocalSocket::ConnectedState) return false;
    if (tryTakeLock()) return false;
  }
  return std::nullopt;
}

SingleInstance::HandOver SingleInstance::handOver(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!isPrimary() && std::chrono::steady_clock::now() < deadline) {
    if (tryTakeLock()) break;
    if (askPrimaryToRaise(deadline) == true) return HandOver::raised;
    if (isPrimary() || tryTakeLock()) break;
    if (onRetry_) onRetry_();
    // Not listening (starting, or quitting with its socket closed): try again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return isPrimary() ? HandOver::primary : HandOver::unanswered;
}

bool SingleInstance::listen(std::function<void()> onRaise) {
  if (!isPrimary()) return false;
  const QString path = QString::fromStdString(socketPath().string());
  QLocalServer::removeServer(path);  // left by a process that ended without closing it
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) return false;
  connect(server_, &QLocalServer::newConnection, this, [this, onRaise = std::move(onRaise)] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, this, [this, client, onRaise] {
        if (!client->readAll().contains("raise")) return;
        if (refusing_) {
          client->write(quittingReply);
        } else {
          if (onRaise) onRaise();
          client->write(raisedReply);
        }
        client->flush();
        client->disconnectFromServer();
      });
    }
  });
  return true;
}

void SingleInstance::refuseRaises() {
  refusing_ = true;
  if (server_) server_->close();
}

}  // namespace quorvex
