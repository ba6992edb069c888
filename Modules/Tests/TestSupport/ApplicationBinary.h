// The built application, for tests that start it as a process, and the text of the log files it wrote.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex::testing {

/// The program under $QUORVEX_BUILD_DIR (the build folder, which ctest sets), else under ".".
[[nodiscard]] std::filesystem::path applicationBinary();

/// Every file in `folder` one after the other; empty when the folder does not exist.
[[nodiscard]] std::string textOfFilesIn(const std::filesystem::path& folder);

}  // namespace quorvex::testing
