#include "PlatformFoundation/Memory.h"

#include "PlatformFoundation/Executors.h"

#include <malloc.h>

#include <atomic>

namespace quorvex {

namespace {
std::atomic<bool> releasePending{false};
}  // namespace

void releaseFreedMemory() noexcept { malloc_trim(0); }

void releaseFreedMemorySoon() {
  if (releasePending.exchange(true)) return;
  BackgroundExecutor::shared().post([] {
    // Later, so that it neither holds the heaps while the work that asked goes on, nor hands back
    // pages that work is about to take again.
    sleepFor(kReleaseDelay);
    releasePending = false;
    releaseFreedMemory();
  });
}

}  // namespace quorvex
