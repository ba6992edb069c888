/*
 * Runs a main-thread job queue against a real Qt event loop. Jobs are posted from the test thread
 * or from the shared background executor, and they run only while the test pumps events through
 * QTest. Results come back through captured locals, so a test first waits for them with a 30
 * second limit and then compares.
 */
#include "PlatformQt/QtMainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace quorvex {
namespace qt_main_queue_tests {

using namespace std::chrono_literals;

// Qt treats the thread that creates the application as the main one, so the first call must come
// from the test thread. The arguments are static because QCoreApplication keeps references to them
// for its whole life.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "PlatformQtTests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

class QtMainQueueTests : public ::testing::Test {
 protected:
  void SetUp() override { app(); }
};

TEST_F(QtMainQueueTests, JobsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
  QtMainQueue queue;
  EXPECT_TRUE(queue.isMainThread());
  std::vector<int> order;
  std::atomic<bool> offMain{true};
  auto poster = BackgroundExecutor::shared().submit([&] {
    offMain = !queue.isMainThread();
    for (int i = 0; i < 100; ++i) queue.post([&order, &queue, i] {
        EXPECT_TRUE(queue.isMainThread());
        order.push_back(i);
      });
  });
  // Waiting here means that all 100 posts are made before the checks below. The vector needs no
  // lock, since the background thread only posts and the jobs append on the main thread.
  poster.get();
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(order.empty());  // nothing runs before the event loop takes it
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 100; }, 30000));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(QtMainQueueTests, DelayedJobsRunAfterTheirDelayFromEitherThread) {
  QtMainQueue queue;
  QElapsedTimer clock;
  clock.start();
  // Minus one marks a job that has not run yet, because zero would be a possible clock reading.
  qint64 fromMain = -1;
  qint64 fromBackground = -1;
  queue.postAfter(80ms, [&] { fromMain = clock.elapsed(); });
  BackgroundExecutor::shared().submit([&] { queue.postAfter(80ms, [&] { fromBackground = clock.elapsed(); }); }).get();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fromMain >= 0 && fromBackground >= 0; }, 30000));
  // The clock starts before either post, so a reading covers at least the delay. One millisecond
  // of slack allows for elapsed() counting in whole milliseconds.
  EXPECT_GE(fromMain, 79);
  EXPECT_GE(fromBackground, 79);
}

TEST_F(QtMainQueueTests, JobsNotRunWhenTheQueueGoesAreDropped) {
  bool ran = false;
  {
    QtMainQueue queue;
    queue.post([&] { ran = true; });
    queue.postAfter(10ms, [&] { ran = true; });
  }
  // Pumping events for 50 ms goes well past the 10 ms delay, so a job that outlived the queue
  // would show up. The flag is declared outside the inner scope and is still valid then.
  QTest::qWait(50);
  EXPECT_FALSE(ran);
}

TEST_F(QtMainQueueTests, PostAndReplyDeliversTheResultOnTheMainThread) {
  QtMainQueue queue;
  CancelToken token;
  std::optional<int> answer;
  bool onMain = false;
  postAndReply(BackgroundExecutor::shared(), [] { return 42; }, queue, token, [&](JobResult<int> result) {
    onMain = queue.isMainThread();
    answer = result.value();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
  EXPECT_EQ(*answer, 42);
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace quorvex
