// The diagnostics export of the settings window: one plain-text report, "quorvex-diagnostics-<UTC
// stamp>.txt" in the Downloads folder (else the application's data folder), readable by the user
// alone (0600), holding the environment, which external-agent programs can be found, and the
// application's own log entries of the last day.
//
//   DiagnosticsExporter exporter(bundleIdentifier(), "0.1.0");
//   std::filesystem::path report = exporter.exportReport();   // may block: run it off the main thread
#pragma once

#include "PlatformFoundation/Time.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct DiagnosticsExporter {
  DiagnosticsExporter(std::string bundleID, std::string appVersion);

  std::string bundleID;
  std::string appVersion;
  /// Default: the user's Downloads folder (xdg-user-dir DOWNLOAD), else the application's data folder
  /// (created when missing; the constructor throws std::filesystem::filesystem_error when it cannot be).
  std::filesystem::path exportDirectory;
  std::function<Timestamp()> now;
  /// The log section's text for the last `hours`; throws to report a failure in its place. Empty:
  /// the entries of the application's log files (readLogEntries up to the report's date).
  std::function<std::string(int hours)> logReader;
  /// A command's executable path, or none. Default: resolveExecutable.
  std::function<std::optional<std::string>(const std::string&)> executableResolver;
  std::vector<std::string> agentCommands{"node",   "npm",          "npx",     "claude",  "codex",
                                         "gemini", "cursor-agent", "copilot", "opencode"};
  int lookbackHours = 24;

  /// Writes the report atomically with mode 0600, replacing one of the same name; returns its path. Throws
  /// std::filesystem::filesystem_error when the folder or the file cannot be written.
  [[nodiscard]] std::filesystem::path exportReport() const;
  [[nodiscard]] std::string makeReport(Timestamp date, const std::string& logSection) const;
  /// "yyyyMMdd-HHmmss" in UTC.
  [[nodiscard]] static std::string fileTimestamp(Timestamp date);
  /// Fixed folders, then the home folder's tool folders, then PATH's entries; no empties, no repeats.
  [[nodiscard]] static std::vector<std::string> candidateExecutableDirectories();
  /// A name with "/" is checked as it is; any other is looked up in the candidate folders.
  [[nodiscard]] static std::optional<std::string> resolveExecutable(const std::string& name);
  /// The application's log entries of the last `hours` before `until`, one line each:
  /// "<ISO time> <level> <category>: <message>".
  [[nodiscard]] static std::string readLogEntries(int hours, Timestamp until);
};

}  // namespace quorvex
