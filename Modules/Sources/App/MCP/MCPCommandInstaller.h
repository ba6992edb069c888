// Installs the command that MCP clients speaking only standard input and output are pointed at:
// "quorvex-mcp", a shell launcher that finds Node.js and runs our bridge script with it, and a copy of
// that script, "mcp-stdio-bridge.cjs", both in "bin" of the application data folder. The bridge
// relays the client's streams to the server's socket "mcp.sock" in the data folder, the parent of
// "bin".
//
//   auto launcher = MCPCommandInstaller(bundleIdentifier(), MCPCommandInstaller::defaultResourceDirectory()).install();
//
// The script ships as a resource of the application: Quorvex/Resources/mcp-stdio-bridge.cjs in the
// source tree, copied by the build to Resources/ beside the executable. The installer takes the
// folder holding it, so tests pass the source folder.
//
// Every run rewrites both files (bridge 0644, launcher 0755, written atomically); other files in the
// folder are left alone. The launcher holds the bridge's absolute path, so a moved folder needs a new
// run. No state, no lock; blocks on the file system, so run it off the main thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

class MCPCommandInstallerError : public std::runtime_error {
 public:
  enum class Kind {
    bridgeResourceMissing,  ///< the resource folder holds no bridge script
  };

  [[nodiscard]] static MCPCommandInstallerError bridgeResourceMissing();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The description shown to the user.
  [[nodiscard]] std::string localizedDescription() const { return what(); }

  friend bool operator==(const MCPCommandInstallerError& a, const MCPCommandInstallerError& b) noexcept {
    return a.kind_ == b.kind_;
  }

 private:
  MCPCommandInstallerError(Kind kind, const char* description);
  Kind kind_;
};

class MCPCommandInstaller {
 public:
  static constexpr std::string_view bridgeFileName = "mcp-stdio-bridge.cjs";
  static constexpr std::string_view launcherFileName = "quorvex-mcp";
  static constexpr unsigned bridgeMode = 0644;
  static constexpr unsigned launcherMode = 0755;

  /// `bundleID` names the data folder; `resourceDirectory` is the folder that should hold the bridge
  /// script.
  MCPCommandInstaller(std::string bundleID, std::filesystem::path resourceDirectory);

  /// Resources/ beside the running executable (the build tree), else ../share/quorvex/Resources (installed).
  [[nodiscard]] static std::filesystem::path defaultResourceDirectory();

  /// <data folder of the bundle id>/bin. Creates the data folder; throws std::filesystem::filesystem_error.
  [[nodiscard]] std::filesystem::path installDirectory() const;

  /// Installs both files and returns the launcher's path. Throws MCPCommandInstallerError (nothing on
  /// disk touched) when the script is missing from the resource folder, or the file system's error
  /// (std::filesystem::filesystem_error), leaving the files of the steps before as they are.
  std::filesystem::path install() const;

  /// The launcher's text for a bridge at `bridge` (no final line feed).
  [[nodiscard]] static std::string launcherText(const std::filesystem::path& bridge);
  /// The text in single quotes, each of its single quotes written as '\''.
  [[nodiscard]] static std::string shellQuoted(std::string_view text);

  [[nodiscard]] const std::string& bundleID() const noexcept { return bundleID_; }
  [[nodiscard]] const std::filesystem::path& resourceDirectory() const noexcept { return resourceDirectory_; }

 private:
  std::string bundleID_;
  std::filesystem::path resourceDirectory_;
};

}  // namespace quorvex
