// Rounds run with the core count pinned: the calling thread's CPU affinity narrowed to the first N of
// the cores this process may use (those taskset gave it), which every process it then starts (the
// application, git diff) inherits; the earlier affinity comes back when the pin goes. With the
// machine's load printed beside the figures, since a shared machine's other work moves them.
//
//   for (std::size_t cores : bench::pinnedCoreCounts()) {
//     const bench::PinnedCores pin(cores);
//     if (!pin.pinned()) continue;  // fewer cores usable
//     ... rounds ...
//   }
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::bench {

class PinnedCores {
 public:
  explicit PinnedCores(std::size_t count) {
    CPU_ZERO(&previous_);
    if (::sched_getaffinity(0, sizeof(previous_), &previous_) != 0) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus_.size() < count; ++cpu) {
      if (!CPU_ISSET(cpu, &previous_)) continue;
      CPU_SET(cpu, &narrowed);
      cpus_.push_back(cpu);
    }
    available_ = static_cast<std::size_t>(CPU_COUNT(&previous_));
    pinned_ = cpus_.size() == count && ::sched_setaffinity(0, sizeof(narrowed), &narrowed) == 0;
  }
  PinnedCores(const PinnedCores&) = delete;
  PinnedCores& operator=(const PinnedCores&) = delete;
  ~PinnedCores() {
    if (pinned_) (void)::sched_setaffinity(0, sizeof(previous_), &previous_);
  }

  /// False when this process may use fewer cores than asked (nothing was pinned).
  [[nodiscard]] bool pinned() const noexcept { return pinned_; }
  /// The cores this process could use before the pin.
  [[nodiscard]] std::size_t available() const noexcept { return available_; }
  /// The pinned cores, as "2,3,4,5".
  [[nodiscard]] std::string cores() const {
    std::ostringstream out;
    for (std::size_t i = 0; i < cpus_.size(); ++i) out << (i == 0 ? "" : ",") << cpus_[i];
    return out.str();
  }

 private:
  cpu_set_t previous_;
  std::vector<int> cpus_;
  std::size_t available_ = 0;
  bool pinned_ = false;
};

/// The core counts rounds are pinned to: QUORVEX_BENCH_CORES ("2,4,8" when unset).
inline std::vector<std::size_t> pinnedCoreCounts() {
  const char* given = std::getenv("QUORVEX_BENCH_CORES");
  std::istringstream in(given != nullptr ? given : "2,4,8");
  std::vector<std::size_t> counts;
  for (std::string part; std::getline(in, part, ',');) {
    const long count = std::strtol(part.c_str(), nullptr, 10);
    if (count > 0) counts.push_back(static_cast<std::size_t>(count));
  }
  return counts;
}

/// The machine's load averages over 1, 5 and 15 minutes (/proc/loadavg), or zeros.
struct LoadAverage {
  double one = 0;
  double five = 0;
  double fifteen = 0;
};

inline LoadAverage loadAverage() {
  LoadAverage load;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &load.one, &load.five, &load.fifteen) != 3) load = LoadAverage{};
    std::fclose(file);
  }
  return load;
}

}  // namespace quorvex::bench
