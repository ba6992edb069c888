// The main queue on the Qt event loop: jobs posted from any thread run on the thread that made the
// queue (the GUI thread), in the order they were posted.
//
//   QtMainQueue mainQueue;                      // on the main thread, after QCoreApplication exists
//   postAndReply(BackgroundExecutor::shared(), job, mainQueue, weak, onResult);
#pragma once

#include "PlatformFoundation/Executors.h"

#include <memory>

class QObject;

namespace quorvex {

class QtMainQueue final : public MainQueue {
 public:
  /// The process's queue, made on first call (on the main thread) and never destroyed, so that work
  /// still running in the background can always post its reply. The application and tests use it.
  static QtMainQueue& shared();

  /// Made on the main thread; jobs run on the thread of its construction while its event loop runs.
  QtMainQueue();
  /// Jobs not yet run are dropped. Destroy it on the main thread, after the jobs that post to it ended.
  ~QtMainQueue() override;
  QtMainQueue(const QtMainQueue&) = delete;
  QtMainQueue& operator=(const QtMainQueue&) = delete;

  void post(Job job) override;
  /// Due `delay` after the call, on the event loop's timers; from another thread the timer starts
  /// when the event loop takes the job.
  void postAfter(std::chrono::milliseconds delay, Job job) override;
  [[nodiscard]] bool isMainThread() const override;

 private:
  std::unique_ptr<QObject> context_;
};

}  // namespace quorvex
