#include "PlatformQt/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace quorvex {

namespace {

// Qt's functor calls need copyable callables; the job moves in once and runs once.
auto shareable(Job job) {
  return [shared = std::make_shared<Job>(std::move(job))] {
    if (*shared) (*shared)();
  };
}

}  // namespace

QtMainQueue& QtMainQueue::shared() {
  static auto* queue = new QtMainQueue();  // never destroyed: replies may arrive until the process ends
  return *queue;
}

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Job job) {
  QMetaObject::invokeMethod(context_.get(), shareable(std::move(job)), Qt::QueuedConnection);
}

void QtMainQueue::postAfter(std::chrono::milliseconds delay, Job job) {
  QObject* context = context_.get();
  if (isMainThread()) {
    QTimer::singleShot(std::max(delay, std::chrono::milliseconds::zero()), context, shareable(std::move(job)));
    return;
  }
  // A timer belongs to the thread that starts it: start it on the main thread, less the time spent
  // getting there.
  auto due = std::chrono::steady_clock::now() + delay;
  QMetaObject::invokeMethod(
      context,
      [context, due, run = shareable(std::move(job))] {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        QTimer::singleShot(std::max(left, std::chrono::milliseconds::zero()), context, run);
      },
      Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const { return QThread::currentThread() == context_->thread(); }

}  // namespace quorvex
