/*
 * Gathers environment details, executable lookups and recent log entries into one text report and
 * writes it to disk. exportReport takes the time once and uses it for the built-in log query, the
 * report's heading and the file name, so the three agree. makeReport gets the date and log text
 * from its caller but reads PATH and probes for programs itself. The clock, log source and
 * executable lookup are replaceable function members; an empty logReader selects the built-in
 * reader. The default lookup searches the same folder list that the report prints, so a "not
 * found" can be checked against it.
 */
#include "App/Diagnostics/DiagnosticsExporter.h"

#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Logger.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace quorvex {
namespace {

// Both searches use the same character set, so once the first finds a character the second must
// find one too, at the same place or later. Text of whitespace alone gives an empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string osVersion() {
  struct utsname name {};
  if (uname(&name) != 0) return "unknown";
  return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

// The line feed goes before every line but the first, so the result has no trailing one and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace

// The default folder is computed from this->bundleID because the parameter of that name has
// already been moved from. That works only while bundleID is declared before exportDirectory,
// since members are initialised in declaration order. value_or evaluates its argument first, so
// the data folder is located even when a Downloads folder exists.
DiagnosticsExporter::DiagnosticsExporter(std::string bundleID, std::string appVersion)
    : bundleID(std::move(bundleID)),
      appVersion(std::move(appVersion)),
      exportDirectory(downloadsDirectory().value_or(applicationDataDirectory(this->bundleID))),
      now([] { return quorvex::now(); }),
      executableResolver(&DiagnosticsExporter::resolveExecutable) {}

std::filesystem::path DiagnosticsExporter::exportReport() const {
  const Timestamp date = now();
  std::string logSection;
  // A failing log source must not cost the user the rest of the report, so the error's text takes
  // the place of the log section.
  try {
    logSection = logReader ? logReader(lookbackHours) : readLogEntries(lookbackHours, date);
  } catch (const std::exception& error) {
    logSection = std::string("Unified log export failed: ") + error.what();
  }
  const std::string report = makeReport(date, logSection);
  std::filesystem::create_directories(exportDirectory);
  const auto file = exportDirectory / ("quorvex-diagnostics-" + fileTimestamp(date) + ".txt");
  // Local paths and agents' standard error: the user's own.
  writeFileAtomically(file, report, 0600);
  return file;
}

std::string DiagnosticsExporter::makeReport(Timestamp date, const std::string& logSection) const {
  // getenv returns null for an unset variable, which the report shows as "(unset)"; a PATH that is
  // set but empty shows as nothing after the label.
  const char* path = std::getenv("PATH");
  std::vector<std::string> folders;
  for (const auto& folder : candidateExecutableDirectories()) folders.push_back("- " + folder);
  std::vector<std::string> discovery;
  for (const auto& command : agentCommands) {
    // executableResolver must hold a function: calling an empty std::function throws
    // std::bad_function_call.
    discovery.push_back("- " + command + ": " + executableResolver(command).value_or("not found"));
  }
  std::string report = "Quorvex Diagnostics\n===================\n\nGenerated: " + formatISO8601(date, true);
  report += "\nBundle ID: " + bundleID;
  report += "\nApp version: " + appVersion;
  report += "\nOS: " + osVersion();
  report +=
      "\n\nNotes\n-----\n"
      "This export is intended for Quorvex support. It includes Quorvex unified logs and local\n"
      "external-agent command discovery. It may include local file paths and agent CLI stderr, but\n"
      "Quorvex does not intentionally collect API keys, or source file contents here.";
  report += "\n\nEnvironment\n-----------\nPATH: " + std::string(path ? path : "(unset)");
  report += "\n\nCandidate executable directories:\n" + joined(folders);
  report += "\n\nExternal agent executable discovery:\n" + joined(discovery);
  report += "\n\nUnified Logs\n------------\nSource: the application's log files, subsystem \"" +
            std::string(kLogSubsystem) + "\", last " + std::to_string(lookbackHours) + "h";
  // readLogEntries ends each entry with a line feed; trimming drops the last one, and a section
  // without entries leaves the report ending after its heading.
  report += "\n\n" + trimmed(logSection);
  return report;
}

std::string DiagnosticsExporter::fileTimestamp(Timestamp date) {
  // gmtime_r fills the local tm rather than a shared buffer, so concurrent calls do not disturb
  // each other. Second 0 of the Unix epoch gives "19700101-000000": 15 characters and a
  // terminator, well within the 32.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// The order matters: resolveExecutable takes the first match, so a program in /usr/bin wins over
// one of the same name in ~/.local/bin, and both win over a folder that only PATH names. The
// result can therefore differ from what a shell would run.
std::vector<std::string> DiagnosticsExporter::candidateExecutableDirectories() {
  std::vector<std::string> folders;
  const auto add = [&](const std::string& folder) {
    // Folders are compared as plain text, so "/usr/bin" and "/usr/bin/" count as two.
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) add(folder);
  const std::filesystem::path home = homeDirectory();
  for (const char* sub : {".local/bin", ".volta/bin", ".bun/bin", ".npm-global/bin", ".cargo/bin", ".deno/bin",
                          ".opencode/bin"}) {
    add((home / sub).string());
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    // For "/usr/bin::/opt/x" the pieces are "/usr/bin", already listed, an empty one, dropped by
    // add, and "/opt/x", which is added. The last piece has no colon, and the loop must end before
    // remove_prefix: npos + 1 wraps to 0, which would remove nothing and repeat the piece forever.
    while (true) {
      const auto colon = rest.find(':');
      add(std::string(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

std::optional<std::string> DiagnosticsExporter::resolveExecutable(const std::string& name) {
  // A folder that cannot be checked (a symlink loop, a name too long) holds no match; the search goes on.
  const auto executable = [](const std::string& path) {
    std::error_code error;
    // The regular-file test is needed beside access, because a folder that can be searched also
    // passes X_OK.
    return std::filesystem::is_regular_file(path, error) && !error && access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executable(name) ? std::optional<std::string>(name) : std::nullopt;
  for (const auto& folder : candidateExecutableDirectories()) {
    const std::string joinedPath = (std::filesystem::path(folder) / name).string();
    if (executable(joinedPath)) return joinedPath;
  }
  return std::nullopt;
}

std::string DiagnosticsExporter::readLogEntries(int hours, Timestamp until) {
  std::string text;
  for (const auto& entry : LogStore::read(kLogSubsystem, until - std::chrono::hours(hours), until)) {
    text += formatISO8601(entry.time, true) + " " + std::string(logLevelName(entry.level)) + " " + entry.category +
            ": " + entry.message + "\n";
  }
  return text;
}

}  // namespace quorvex
