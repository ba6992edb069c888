// How fast the core running a benchmark is: the time of a fixed CPU-bound loop (integer mixing with a
// dependency chain, no memory traffic), printed beside a figure so that a slow core shows as one. On
// the development machine it takes about 100 ms; a core half as fast takes twice that.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvex::benchmarks {

/// The loop's best time of three runs, in milliseconds.
inline double machineSpeedProbeMilliseconds() {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (std::uint32_t i = 0; i < 50'000'000U; ++i) {
      x ^= x >> 29;
      x *= 0xBF58476D1CE4E5B9ULL;
      x += i;
    }
    // Keeps the loop from being folded away.
    asm volatile("" : : "r"(x));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = run == 0 ? ms : std::min(best, ms);
  }
  return best;
}

}  // namespace quorvex::benchmarks
