#include "App/Windows/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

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
      outcome_ = LockOutcome::heldByAnotherProcess;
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
