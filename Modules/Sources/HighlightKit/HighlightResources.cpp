/*
 * Turns a language into the path of a highlights.scm file below one root folder, without opening
 * the file. highlightsQueryURL() asks moduleQueryURL() first, where absence is an ordinary empty
 * result, and then grammarQueryURL(), where absence throws.
 */
#include "HighlightKit/HighlightResources.h"

#include "HighlightKit/HighlighterError.h"
#include "PlatformFoundation/AppPaths.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view moduleBundleName = "Modules_HighlightKit.bundle";

// The error_code overload reports a missing path as false instead of throwing.
bool isReadableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

HighlightResources::HighlightResources(std::filesystem::path root) : root_(std::move(root)) {}

const HighlightResources& HighlightResources::installed() {
  static const HighlightResources resources = [] {
    // The ".." is folded in the text alone, without following links: /opt/app/bin becomes
    // /opt/app/share/quorvex.
    std::filesystem::path root = (executableDirectory() / ".." / "share" / "quorvex").lexically_normal();
    std::error_code error;
    // Only the bundle folder is checked here; a missing query inside it shows up at lookup.
    if (!std::filesystem::is_directory(root / moduleBundleName, error)) {
      std::fputs("unable to find bundle named Modules_HighlightKit\n", stderr);
      std::abort();
    }
    return HighlightResources(std::move(root));
  }();
  return resources;
}

std::optional<std::filesystem::path> HighlightResources::moduleQueryURL(std::string_view name) const {
  std::filesystem::path path = root_ / moduleBundleName / "queries" / std::string(name) / "highlights.scm";
  if (!isReadableFile(path)) return std::nullopt;
  return path;
}

std::filesystem::path HighlightResources::grammarQueryURL(std::string_view bundleName) const {
  std::filesystem::path bundle = root_ / (std::string(bundleName) + ".bundle");
  for (const auto& candidate :
       {bundle / "queries" / "highlights.scm", bundle / "Contents" / "Resources" / "queries" / "highlights.scm"}) {
    if (isReadableFile(candidate)) return candidate;
  }
  throw HighlighterError::missingHighlightsQuery(std::string(bundleName));
}

std::filesystem::path HighlightResources::highlightsQueryURL(HighlighterLanguage language) const {
  // An override that exists but cannot be read counts as absent, so the published query is used.
  if (auto own = moduleQueryURL(queryName(language))) return *own;
  return grammarQueryURL(grammarBundleName(language));
}

}  // namespace quorvex
