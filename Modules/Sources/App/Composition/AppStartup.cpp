/*
 * Turns what can go wrong at start-up into StartupFailure values under one fixed title.
 * openDataFolder and startAppDependencies run a step inside a try block and return either its
 * result or a failure, while startupFailure picks the wording from the exception's dynamic type.
 * Failures made from exceptions also carry what() as their detail; a lock outcome has no exception
 * behind it, so its detail stays empty. Limiting the allocator stands apart from this and has to
 * come before the rest.
 */
#include "App/Composition/AppStartup.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/DatabaseError.h"
#include "PlatformFoundation/AppPaths.h"

#include <malloc.h>

#include <cerrno>
#include <system_error>

namespace quorvex {
namespace {

constexpr const char* kTitle = "Quorvex cannot start";

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

StartupFailure failure(std::string text) { return StartupFailure{kTitle, std::move(text)}; }

// The first matching test decides, so the specific causes come before the general ones. The first
// five branches explain the cause in their own words, while access denied and the final fallback
// add error.message() because their advice alone does not say what happened.
StartupFailure databaseFailure(const DatabaseError& error, const std::filesystem::path& file) {
  if (error.kind() == DatabaseError::Kind::newerSchema) {
    return failure("The review database " + quoted(file) +
                   " was written by a newer version of Quorvex, which this version cannot open. Quorvex has not "
                   "changed it. Install the newer version to open it, or move the file out of the data folder to "
                   "start with an empty database.");
  }
  if (error.kind() == DatabaseError::Kind::unrecordedSchema) {
    // For this kind of error, key() supplies the table names shown between the brackets.
    return failure("Quorvex cannot open its review database " + quoted(file) + ": the file holds tables (" +
                   error.key() + ") but no record of the version of Quorvex that made them, so Quorvex cannot tell "
                   "how to bring it up to date. Quorvex has not changed it. Move it out of the data folder to start "
                   "with an empty database, or put back a copy from a backup, then start Quorvex again.");
  }
  if (error.isReadOnly()) {
    return failure("Quorvex cannot write its review database " + quoted(file) +
                   ": the file is read-only or does not belong to you. Quorvex has not changed it. Make it writable "
                   "for your user, then start Quorvex again.");
  }
  if (error.isDamagedFile()) {
    return failure("Quorvex cannot open its review database " + quoted(file) +
                   ": the file is damaged or is not a database. Quorvex has not changed it. Move it out of the "
                   "data folder to start with an empty database, or put back a copy from a backup, then start "
                   "Quorvex again.");
  }
  if (error.isDiskFull()) {
    return failure("Quorvex cannot write its review database " + quoted(file) +
                   ": the disk is full. Free some space on it, then start Quorvex again.");
  }
  if (error.isAccessDenied()) {
    return failure("Quorvex cannot open its review database " + quoted(file) + " (" + error.message() +
                   "). Check that the file and the data folder belong to you and can be read and written, then "
                   "start Quorvex again.");
  }
  return failure("Quorvex cannot open its review database " + quoted(file) + " (" + error.message() +
                 "). Check the disk it is on, then start Quorvex again.");
}

StartupFailure fileSystemFailure(const std::filesystem::filesystem_error& error) {
  // The path comes from the error itself, as the failing file need not be the database. It is
  // empty when the error was thrown without a path.
  const std::filesystem::path& path = error.path1();
  // Comparing with std::errc matches by meaning, so a system error code for a full disk is
  // recognised as well as a generic one.
  if (error.code() == std::errc::no_space_on_device) {
    return failure("Quorvex cannot write " + quoted(path) + ": the disk is full. Free some space on it, then start "
                   "Quorvex again.");
  }
  return failure("Quorvex cannot use " + quoted(path) + " in its data folder (" + error.code().message() +
                 "). Check that the data folder belongs to you and can be written, then start Quorvex again.");
}

}  // namespace

// The limit governs the creation of further arenas and removes none that exist, which is why
// threads that have already allocated would weaken it.
void limitAllocatorArenas() { mallopt(M_ARENA_MAX, kAllocatorArenas); }

std::variant<std::filesystem::path, StartupFailure> openDataFolder() {
  try {
    // Only filesystem_error is turned into a failure here; an exception of another type passes on
    // to the caller.
    return applicationDataDirectory();
  } catch (const std::filesystem::filesystem_error& error) {
    const std::filesystem::path& path = error.path1();
    // Has its own wording instead of using fileSystemFailure, because the folder itself may not
    // exist yet and the cause can lie in one of its parents.
    StartupFailure described =
        error.code() == std::errc::no_space_on_device
            ? failure("Quorvex cannot create its data folder " + quoted(path) +
                      ": the disk is full. Free some space on it, then start Quorvex again.")
            : failure("Quorvex cannot create or use its data folder " + quoted(path) + " (" + error.code().message() +
                      "). Check that this folder and the ones above it belong to you and can be written, then "
                      "start Quorvex again.");
    // what() usually includes the operation and the paths, which suits the log better than the
    // dialog.
    described.detail = error.what();
    return described;
  }
}

std::variant<AppDependencies, StartupFailure> startAppDependencies(const std::string& bundleID) {
  // Declared outside the try block so that the handler can name the file. It is still empty if
  // defaultURL throws; a filesystem_error then brings its own path, and the general message needs
  // none.
  std::filesystem::path databaseFile;
  try {
    // Worked out here for the error text alone, since live() derives the same path again for
    // itself.
    databaseFile = AppDatabase::defaultURL(bundleID);
    return AppDependencies::live(bundleID);
  } catch (const std::exception& error) {
    return startupFailure(error, databaseFile);
  }
}

StartupFailure startupFailure(const std::exception& error, const std::filesystem::path& databaseFile) {
  // The lambda is called at once, so each branch can simply return its failure and the detail is
  // then filled in at one place for all of them.
  StartupFailure described = [&] {
    // Casting a pointer yields null for another type, where casting a reference would throw. An
    // error that is neither of the two known types reaches the general message, which shows what()
    // to the user too.
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error)) return databaseFailure(*database, databaseFile);
    if (const auto* fileSystem = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
      return fileSystemFailure(*fileSystem);
    }
    return failure(std::string("Quorvex could not set up its services: ") + error.what() +
                   ". Start it again; if this happens again, report this message.");
  }();
  described.detail = error.what();
  return described;
}

StartupFailure instanceLockFailure(SingleInstance::LockOutcome outcome, const std::filesystem::path& folder) {
  // Without a default label, a compiler with switch warnings on can point out an outcome added
  // later.
  switch (outcome) {
    case SingleInstance::LockOutcome::folderNotWritable:
      return failure("Quorvex cannot write to its data folder " + quoted(folder) +
                     ": the folder is read-only or does not belong to you. Make it writable for your user, then "
                     "start Quorvex again.");
    case SingleInstance::LockOutcome::heldByAnotherProcess:
      // Names the lock file by its full path, so the user can find which process holds it.
      return failure("Quorvex is already running, but it did not answer. If no Quorvex window is open, end the "
                     "Quorvex process that holds " + quoted(folder / SingleInstance::lockFileName) +
                     ", then start Quorvex again.");
    // primary means the lock was taken, so callers are not expected to pass it. It is listed to
    // complete the switch and would get the same text as writeFailed.
    case SingleInstance::LockOutcome::primary:
    case SingleInstance::LockOutcome::writeFailed:
      break;
  }
  return failure("Quorvex cannot write its lock file in the data folder " + quoted(folder) +
                 ". Check that the disk is not full and the folder can be written, then start Quorvex again.");
}

}  // namespace quorvex
