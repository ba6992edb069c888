// This process's memory figures as /proc/self/status gives them.
#pragma once

#include <fstream>
#include <string>

namespace quorvex::benchmarks {

/// A field of /proc/self/status ("VmRSS", "VmHWM") in MB; 0 when it is missing.
inline double statusMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

}  // namespace quorvex::benchmarks
