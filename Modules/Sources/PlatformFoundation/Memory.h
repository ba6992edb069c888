// The allocator's hold on freed memory.
#pragma once

#include <chrono>

namespace quorvex {

/// Hands the pages of freed heap memory back to the system. glibc keeps what a thread frees inside
/// its heap, resident, until the top of that heap is free; after a large transient load (a whole
/// branch diff, the overview's commit statistics) that is 10 to 20 MB nothing uses. Takes a few
/// milliseconds on a large heap and holds each heap's lock meanwhile: call it on a worker, once such
/// work has finished.
void releaseFreedMemory() noexcept;

/// How long releaseFreedMemorySoon() waits before it releases.
inline constexpr std::chrono::seconds kReleaseDelay{1};

/// releaseFreedMemory() on a background worker, kReleaseDelay from now. Requests made while one waits
/// share it.
void releaseFreedMemorySoon();

}  // namespace quorvex
