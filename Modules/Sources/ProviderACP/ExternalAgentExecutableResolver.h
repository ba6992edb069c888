// Where agents, the programs they need and npm are looked for: a fixed list of system and per-user tool
// folders before the search path the application inherited (a desktop session's PATH usually lacks
// them). Nothing is cached: every lookup reads PATH and the home folder again, so a program installed
// while the application runs is found at the next lookup. Safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct ExternalAgentExecutableResolver {
  /// Program name → its location, or nothing.
  std::function<std::optional<std::string>(const std::string& name)> executablePath;
  /// Inherited search path → the PATH a child process gets.
  std::function<std::string(const std::optional<std::string>& inherited)> launchPATH;

  /// findExecutable and joinedSearchPath over our own environment and home folder.
  [[nodiscard]] static ExternalAgentExecutableResolver standard();

  /// "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin", then the
  /// per-user tool folders under `home`, then the inherited entries; each once, empty ones dropped.
  [[nodiscard]] static std::vector<std::string> searchDirectories(const std::optional<std::string>& inherited,
                                                                  const std::filesystem::path& home);
  /// A name holding "/" when that file is executable; otherwise the first executable file of that name
  /// in the search folders of our PATH.
  [[nodiscard]] static std::optional<std::string> findExecutable(const std::string& name);
  [[nodiscard]] static std::optional<std::string> findExecutable(const std::string& name,
                                                                 const std::optional<std::string>& inherited,
                                                                 const std::filesystem::path& home);
  /// The search folders joined with ":".
  [[nodiscard]] static std::string joinedSearchPath(const std::optional<std::string>& inherited);
  [[nodiscard]] static std::string joinedSearchPath(const std::optional<std::string>& inherited,
                                                    const std::filesystem::path& home);
  /// A regular file (links followed) we may execute.
  [[nodiscard]] static bool isExecutableFile(const std::filesystem::path& path);
};

}  // namespace quorvex
