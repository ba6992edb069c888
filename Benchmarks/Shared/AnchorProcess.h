// An anchor command (git) measured as its own process: run through PeakResidentLauncher, which forks
// it from a small process, so that its peak resident memory is its own and not the benchmark's
// (ru_maxrss of a child started from a large process counts that process's resident memory too).
// A benchmark that uses it names the launcher in QUORVEX_PEAK_RESIDENT_LAUNCHER.
#pragma once

#include "PlatformFoundation/Process.h"

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::bench {

struct AnchorRun {
  /// Wall time from the launcher's fork to the command's end.
  double milliseconds = 0;
  /// The command's own peak resident memory (ru_maxrss).
  double peakResidentMB = 0;
  bool succeeded = false;
};

/// Runs `program arguments...` (standard output to /dev/null) in `environment` (nullopt: ours).
inline AnchorRun runAnchor(const std::string& program, const std::vector<std::string>& arguments,
                           std::optional<std::map<std::string, std::string>> environment = std::nullopt) {
  ProcessOptions options;
  options.executable = QUORVEX_PEAK_RESIDENT_LAUNCHER;
  options.arguments = {program};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = std::move(environment);
  const ProcessResult result = runProcess(options);
  AnchorRun run;
  long kilobytes = 0;
  double seconds = 0;
  int status = -1;
  std::istringstream line(result.standardOutput);
  if (!result.succeeded() || !(line >> kilobytes >> seconds >> status) || status != 0) return run;
  run.milliseconds = seconds * 1000.0;
  run.peakResidentMB = static_cast<double>(kilobytes) / 1024.0;
  run.succeeded = true;
  return run;
}

}  // namespace quorvex::bench
