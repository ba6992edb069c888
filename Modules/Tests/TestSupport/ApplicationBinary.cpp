/*
 * Finds the built program through the environment and joins the contents of a folder's files, in
 * whatever order the directory is listed.
 */
#include "TestSupport/ApplicationBinary.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvex::testing {

std::filesystem::path applicationBinary() {
  const char* build = std::getenv("QUORVEX_BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / "Quorvex" / "quorvex";
}

std::string textOfFilesIn(const std::filesystem::path& folder) {
  std::string text;
  if (!std::filesystem::exists(folder)) return text;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    // Fresh for each file, because inserting an empty file's buffer sets failbit, which would
    // block later output.
    std::stringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return text;
}

}  // namespace quorvex::testing
