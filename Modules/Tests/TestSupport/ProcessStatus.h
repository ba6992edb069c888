// This process's figures as /proc/self/status gives them.
#pragma once

#include <fstream>
#include <string>

namespace quorvex::testing {

/// A field of /proc/self/status as the number it starts with ("RssAnon" in kB, "Threads"); -1 when it
/// is missing.
inline double statusValue(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  }
  return -1;
}

/// A memory field of /proc/self/status ("VmRSS", "VmHWM") in MB; 0 when it is missing.
inline double statusMegabytes(const std::string& field) {
  const double kilobytes = statusValue(field);
  return kilobytes < 0 ? 0 : kilobytes / 1024.0;
}

}  // namespace quorvex::testing
