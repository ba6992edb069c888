// Where the highlighter finds its highlight queries at run time.
//
// One fixed resource folder holds them: <executable directory>/../share/quorvex, which is
// <prefix>/share/quorvex once installed and <build>/share/quorvex in a build tree (the application and
// the benchmarks sit one folder below the build root). Inside it:
//   Modules_HighlightKit.bundle/queries/<query name>/highlights.scm   our own queries (overrides)
//   <grammar bundle name>.bundle/queries/highlights.scm               published with the grammar
//   (or <grammar bundle name>.bundle/Contents/Resources/queries/highlights.scm)
// No other place is searched. A language's query is our own when there is one, else the published one.
// A test executable that creates highlighters with the installed resources must therefore sit one
// folder below the build root too (HighlightKitTests sets RUNTIME_OUTPUT_DIRECTORY to <build>/tests).
#pragma once

#include "HighlightKit/HighlighterLanguage.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvex {

class HighlightResources {
 public:
  /// Resources under `root` (tests point this at folders of their own).
  explicit HighlightResources(std::filesystem::path root);

  /// The installed resources beside the running executable, located once per process (thread-safe).
  /// A missing Modules_HighlightKit.bundle there is a packaging fault: the process stops with
  /// "unable to find bundle named Modules_HighlightKit".
  [[nodiscard]] static const HighlightResources& installed();

  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }

  /// Our own query for a name (a language's query name, or "markdown_inline"); nothing when absent.
  [[nodiscard]] std::optional<std::filesystem::path> moduleQueryURL(std::string_view name) const;
  /// The published query of a grammar bundle: the first readable file of the two layouts. Throws
  /// HighlighterError(missingHighlightsQuery) with the bundle name when neither holds one.
  [[nodiscard]] std::filesystem::path grammarQueryURL(std::string_view bundleName) const;
  /// The query of a language: our own, else the published one (whose error propagates).
  [[nodiscard]] std::filesystem::path highlightsQueryURL(HighlighterLanguage language) const;

 private:
  std::filesystem::path root_;
};

}  // namespace quorvex
