// What start-up does before the first window, as values the application's main shows: the data
// folder, the single-instance lock and the live services, each either ready or a failure worded for
// the user (what failed, which file or folder, and what to do), never an abort.
//
//   auto folder = openDataFolder();
//   if (auto* failure = std::get_if<StartupFailure>(&folder)) { show(*failure); return 1; }
//
// Nothing here changes a file it cannot use: a damaged database, or one a newer version wrote, is
// left as it is.
#pragma once

#include "App/Composition/AppDependencies.h"
#include "App/Windows/SingleInstance.h"

#include <exception>
#include <filesystem>
#include <string>
#include <variant>

namespace quorvex {

/// Why Quorvex cannot start, for a dialog: its title and its plain text, and for the log the error
/// it came from (empty when there was none).
struct StartupFailure {
  std::string title;
  std::string text;
  std::string detail{};
};

/// Caps the allocator at kAllocatorArenas heaps (arenas) for the whole process; to be called first
/// thing in main, before any thread starts. Uncapped, glibc makes up to eight heaps a core, and what
/// the Git, highlight and render workers free in theirs stays resident, unused by the others. The cap
/// leaves each of the diff's Git workers a heap of its own: with two heaps they took each other's heap
/// lock for every allocation, and the opening of a diff of 400,000 lines took 0.36 s instead of
/// 0.30 s, for about the same memory once the freed pages are handed back (40.5 MiB added with two
/// heaps, 41.4 MiB with eight).
inline constexpr int kAllocatorArenas = 8;
void limitAllocatorArenas();

/// applicationDataDirectory(), or why it cannot be made or used.
[[nodiscard]] std::variant<std::filesystem::path, StartupFailure> openDataFolder();
/// AppDependencies::live(bundleID), or why it could not be built.
[[nodiscard]] std::variant<AppDependencies, StartupFailure> startAppDependencies(const std::string& bundleID);

/// The failure for an error thrown while the services were built over `databaseFile`.
[[nodiscard]] StartupFailure startupFailure(const std::exception& error, const std::filesystem::path& databaseFile);
/// The failure for a lock that could not be taken: one that could not be written (folderNotWritable,
/// writeFailed), or one held by a process that did not answer the request to raise its window.
[[nodiscard]] StartupFailure instanceLockFailure(SingleInstance::LockOutcome outcome,
                                                 const std::filesystem::path& folder);

}  // namespace quorvex
