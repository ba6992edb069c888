/*
 * Puts a bridge script and a generated shell launcher for it into the data folder. install checks
 * the source before it changes anything, places the bridge before the launcher that names it, and
 * sets both modes last; launcherText and shellQuoted only build text.
 */
#include "App/MCP/MCPCommandInstaller.h"

#include "PlatformFoundation/AppPaths.h"

#include <utility>

namespace quorvex {

namespace fs = std::filesystem;

MCPCommandInstallerError::MCPCommandInstallerError(Kind kind, const char* description)
    : std::runtime_error(description), kind_(kind) {}

MCPCommandInstallerError MCPCommandInstallerError::bridgeResourceMissing() {
  return {Kind::bridgeResourceMissing, "The MCP bridge script is missing from Quorvex's installed resources (share/quorvex/Resources). Reinstall Quorvex, then try again."};
}

MCPCommandInstaller::MCPCommandInstaller(std::string bundleID, fs::path resourceDirectory)
    : bundleID_(std::move(bundleID)), resourceDirectory_(std::move(resourceDirectory)) {}

// The fallback is returned without a check, so a missing folder first shows in install. With the
// executable in /usr/bin it normalises to /usr/share/quorvex/Resources.
fs::path MCPCommandInstaller::defaultResourceDirectory() {
  const fs::path beside = executableDirectory() / "Resources";
  if (fs::is_directory(beside)) return beside;
  return (executableDirectory() / ".." / "share" / "quorvex" / "Resources").lexically_normal();
}

fs::path MCPCommandInstaller::installDirectory() const { return applicationDataDirectory(bundleID_) / "bin"; }

fs::path MCPCommandInstaller::install() const {
  const auto resource = resourceDirectory_ / bridgeFileName;
  if (!fs::is_regular_file(resource)) throw MCPCommandInstallerError::bridgeResourceMissing();

  const auto folder = installDirectory();
  fs::create_directories(folder);

  const auto bridge = folder / bridgeFileName;
  // copy_file without options fails when the target exists, so an earlier copy goes first;
  // removing an absent file is no error.
  fs::remove(bridge);
  fs::copy_file(resource, bridge);

  const auto launcher = folder / launcherFileName;
  writeFileAtomically(launcher, launcherText(bridge), launcherMode);
  // replace sets exactly these bits, whatever mode the files were created or copied with.
  fs::permissions(launcher, static_cast<fs::perms>(launcherMode), fs::perm_options::replace);
  fs::permissions(bridge, static_cast<fs::perms>(bridgeMode), fs::perm_options::replace);
  return launcher;
}

// Inside single quotes the shell treats only the closing quote specially. So it's becomes
// 'it'\''s': close, an escaped quote, reopen.
std::string MCPCommandInstaller::shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string MCPCommandInstaller::launcherText(const fs::path& bridge) {
  // exec replaces the shell, so Node inherits the client's streams directly and its exit status is
  // the launcher's. The fixed paths serve a client whose PATH lacks node. The failure message goes
  // to standard error because standard output belongs to the client's protocol; 127 is the shell's
  // usual status for a command not found.
  return "#!/bin/sh\n"
         "set -eu\n"
         "\n"
         "bridge=" +
         shellQuoted(bridge.string()) +
         "\n"
         "\n"
         "if command -v node >/dev/null 2>&1; then\n"
         "  exec node \"$bridge\" \"$@\"\n"
         "fi\n"
         "\n"
         "for candidate in /usr/local/bin/node /usr/bin/node; do\n"
         "  if [ -x \"$candidate\" ]; then\n"
         "    exec \"$candidate\" \"$bridge\" \"$@\"\n"
         "  fi\n"
         "done\n"
         "\n"
         "echo \"quorvex-mcp: Node.js was not found. Install Node and restart your MCP client.\" >&2\n"
         "exit 127";
}

}  // namespace quorvex
