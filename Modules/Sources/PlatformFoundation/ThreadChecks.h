// Debug checks that blocking work stays off the main thread.
//
//   int main(int argc, char** argv) { quorvex::markMainThread(); ... }      // once, first thing
//   GitDiff GitServiceLibgit2::diff(...) { assertNotOnMainThread("GitService.diff"); ... }
//
// Every blocking entry point of a core service (git, database, search, highlighting, processes) opens
// with assertNotOnMainThread. In a debug build (NDEBUG not defined) a call on the marked main thread
// prints "quorvex: GitService.diff called on the main thread" and aborts; in a release build the check
// compiles to nothing. Until a thread is marked nothing fires, so tests and tools that call services
// from their only thread are unaffected.
#pragma once

namespace quorvex {

/// Marks the calling thread as the application's main thread (the one running the event loop).
/// Call once at start-up; a later call moves the mark.
void markMainThread() noexcept;

/// Removes the mark: no thread is the main thread any more (a test that assembled the application
/// and quit it, before the next one sets up on the same thread).
void clearMainThreadMark() noexcept;

/// True on the thread marked by markMainThread(); false everywhere while none is marked.
[[nodiscard]] bool isMarkedMainThread() noexcept;

namespace detail {
/// Aborts with a message naming `operation` when called on the marked main thread.
void checkNotOnMainThread(const char* operation) noexcept;
}  // namespace detail

/// Aborts a debug build when called on the marked main thread; `operation` names the entry point
/// ("GitService.diff"). Free in release builds.
inline void assertNotOnMainThread([[maybe_unused]] const char* operation) noexcept {
#ifndef NDEBUG
  detail::checkNotOnMainThread(operation);
#endif
}

}  // namespace quorvex
