#include "PlatformFoundation/Memory.h"
#include "TestSupport/ProcessStatus.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvex {
namespace memory_tests {

TEST(MemoryTests, FreedBlocksBetweenLiveOnesLeaveTheResidentSet) {
#if defined(__SANITIZE_ADDRESS__) || defined(QUORVEX_ADDRESS_SANITIZER_RUNTIME)
  GTEST_SKIP() << "AddressSanitizer's allocator stands in for the heaps whose pages this gives back";
#endif
  // 64 MB in 8 kB blocks, every page touched; then seven blocks in eight freed. What lies between the
  // live eighth stays in the heap, resident, until it is handed back.
  constexpr std::size_t kBlock = 8 * 1024;
  constexpr std::size_t kBlocks = 8192;
  std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
  for (auto& block : blocks) {
    block.reset(new char[kBlock]);
    std::memset(block.get(), 1, kBlock);
  }
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (i % 8 != 0) blocks[i].reset();
  }
  // Anonymous resident memory, in kB.
  const double before = testing::statusValue("RssAnon");
  ASSERT_GT(before, 0);

  releaseFreedMemory();

  const double after = testing::statusValue("RssAnon");
  EXPECT_LT(after, before - 32 * 1024) << "resident before " << before << " kB, after " << after << " kB";
}

}  // namespace memory_tests
}  // namespace quorvex
