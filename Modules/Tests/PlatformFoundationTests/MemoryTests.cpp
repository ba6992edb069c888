#include "PlatformFoundation/Memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace memory_tests {

// Anonymous resident memory of this process, in kB.
long residentAnonymousKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

TEST(MemoryTests, FreedBlocksBetweenLiveOnesLeaveTheResidentSet) {
#if defined(__SANITIZE_ADDRESS__)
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
  const long before = residentAnonymousKB();
  ASSERT_GT(before, 0);

  releaseFreedMemory();

  const long after = residentAnonymousKB();
  EXPECT_LT(after, before - 32 * 1024) << "resident before " << before << " kB, after " << after << " kB";
}

}  // namespace memory_tests
}  // namespace quorvex
