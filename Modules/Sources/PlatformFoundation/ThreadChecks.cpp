// The main-thread mark and the debug check against it.
#include "PlatformFoundation/ThreadChecks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quorvex {

namespace {

// A default-constructed id names no thread: nothing is marked.
std::atomic<std::thread::id> gMainThread{};

}  // namespace

void markMainThread() noexcept { gMainThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }

void clearMainThreadMark() noexcept { gMainThread.store(std::thread::id(), std::memory_order_relaxed); }

bool isMarkedMainThread() noexcept {
  const std::thread::id marked = gMainThread.load(std::memory_order_relaxed);
  return marked != std::thread::id() && marked == std::this_thread::get_id();
}

void detail::checkNotOnMainThread(const char* operation) noexcept {
  if (!isMarkedMainThread()) return;
  std::fprintf(stderr, "quorvex: %s called on the main thread\n", operation ? operation : "a blocking operation");
  std::fflush(stderr);
  std::abort();
}

}  // namespace quorvex
