#include "App/Windows/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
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

bool SingleInstance::askPrimaryToRaise(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath().string()));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(raiseMessage);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  socket.disconnectFromServer();
  return true;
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
      connect(client, &QLocalSocket::readyRead, this, [client, onRaise] {
        if (client->readAll().contains("raise") && onRaise) onRaise();
      });
    }
  });
  return true;
}

}  // namespace quorvex
