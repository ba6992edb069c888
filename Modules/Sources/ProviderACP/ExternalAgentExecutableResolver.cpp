/*
 * Turns a program name into a location by testing an ordered list of folders, and joins the same
 * list into a PATH for child processes. Because both use searchDirectories, a program found by
 * bare name is also reachable through the PATH joined from the same inputs. The short overloads
 * supply the home folder, and findExecutable's also our own PATH.
 */
#include "ProviderACP/ExternalAgentExecutableResolver.h"

#include "PlatformFoundation/AppPaths.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace quorvex {
namespace {

std::optional<std::string> inheritedPATH() {
  const char* path = std::getenv("PATH");
  return path ? std::optional<std::string>(path) : std::nullopt;
}

}  // namespace

ExternalAgentExecutableResolver ExternalAgentExecutableResolver::standard() {
  return ExternalAgentExecutableResolver{
      [](const std::string& name) { return findExecutable(name); },
      [](const std::optional<std::string>& inherited) { return joinedSearchPath(inherited); },
  };
}

std::vector<std::string> ExternalAgentExecutableResolver::searchDirectories(const std::optional<std::string>& inherited,
                                                                            const std::filesystem::path& home) {
  std::vector<std::string> folders;
  auto add = [&](std::string folder) {
    // Compares exact text, and the first occurrence keeps its place: an inherited "/usr/bin" is
    // dropped, while "/usr/bin/" is kept as a further entry.
    if (folder.empty() || std::find(folders.begin(), folders.end(), folder) != folders.end()) return;
    folders.push_back(std::move(folder));
  };
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) add(folder);
  for (const char* folder :
       {".local/bin", ".volta/bin", ".bun/bin", ".npm-global/bin", ".cargo/bin", ".deno/bin", ".opencode/bin"}) {
    add((home / folder).string());
  }
  if (inherited) {
    std::string_view rest(*inherited);
    for (;;) {
      auto colon = rest.find(':');
      // At the last entry colon is npos and substr takes the whole rest. "/opt/a::/bin" adds only
      // "/opt/a": the empty middle part and the repeated "/bin" are dropped.
      add(std::string(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

bool ExternalAgentExecutableResolver::isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form gives false for a missing path instead of throwing. The regular-file test
  // is needed because access with X_OK also succeeds on searchable directories.
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> ExternalAgentExecutableResolver::findExecutable(const std::string& name) {
  return findExecutable(name, inheritedPATH().value_or(""), homeDirectory());
}

std::optional<std::string> ExternalAgentExecutableResolver::findExecutable(const std::string& name,
                                                                           const std::optional<std::string>& inherited,
                                                                           const std::filesystem::path& home) {
  // A name with a slash is taken as a path, relative ones from the working directory, and skips
  // the folder search.
  if (name.find('/') != std::string::npos) {
    return isExecutableFile(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  if (name.empty()) return std::nullopt;
  for (const auto& folder : searchDirectories(inherited, home)) {
    auto candidate = std::filesystem::path(folder) / name;
    if (isExecutableFile(candidate)) return candidate.string();
  }
  return std::nullopt;
}

std::string ExternalAgentExecutableResolver::joinedSearchPath(const std::optional<std::string>& inherited) {
  return joinedSearchPath(inherited, homeDirectory());
}

std::string ExternalAgentExecutableResolver::joinedSearchPath(const std::optional<std::string>& inherited,
                                                              const std::filesystem::path& home) {
  std::string joined;
  // searchDirectories yields no empty folder, so joined is empty only before the first one and no
  // stray ":" appears.
  for (const auto& folder : searchDirectories(inherited, home)) joined += (joined.empty() ? "" : ":") + folder;
  return joined;
}

}  // namespace quorvex
