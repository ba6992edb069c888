// How the application reaches a repository folder: a bookmark (opaque bytes kept with the repository
// record) made once when the folder is added, resolved back into the folder for every later use, with
// a scope of access opened around the work.
//
//   auto data = store.makeBookmark("/home/me/src/project");
//   auto lines = store.withAccess(data, [&](const std::filesystem::path& root) { return read(root); });
//
// Contract: every failure of the store itself is a BookmarkError; an exception thrown by the caller's
// body passes through unchanged, and the scope is closed whether the body returned or threw. Scopes
// are not counted or shared: each call opens and closes its own. Implementations hold no state and
// may be called from any thread at once; the body runs on the calling thread.
#pragma once

#include "PlatformBookmarks/BookmarkError.h"
#include "PlatformBookmarks/ResolvedBookmark.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvex {

/// The bytes of a bookmark, as stored in the repository record.
using BookmarkData = std::vector<std::uint8_t>;

class BookmarkStore {
 public:
  using Body = std::function<void(const std::filesystem::path& folder)>;

  virtual ~BookmarkStore() = default;

  /// The bookmark of a folder. Throws BookmarkError (createFailed).
  [[nodiscard]] virtual BookmarkData makeBookmark(const std::filesystem::path& folder) const = 0;

  /// The folder a bookmark points to and whether it went stale; never refreshes the bookmark.
  /// Throws BookmarkError (resolveFailed).
  [[nodiscard]] virtual ResolvedBookmark resolve(const BookmarkData& data) const = 0;

  /// Resolves the bookmark, opens the scope of access, runs `body` with the folder and closes the
  /// scope again. Throws BookmarkError (resolveFailed, couldNotAccess; the body is not run then) or
  /// whatever `body` throws. This is what the two templates below call.
  virtual void runWithAccess(const BookmarkData& data, const Body& body) const = 0;

  /// `body(folder)`'s result, run inside the scope of access (see runWithAccess).
  template <typename F>
  auto withAccess(const BookmarkData& data, F&& body) const
      -> std::invoke_result_t<F&, const std::filesystem::path&> {
    using R = std::invoke_result_t<F&, const std::filesystem::path&>;
    static_assert(!std::is_reference_v<R>, "the body returns a value, not a reference");
    if constexpr (std::is_void_v<R>) {
      runWithAccess(data, [&](const std::filesystem::path& folder) { body(folder); });
    } else {
      std::optional<R> result;
      runWithAccess(data, [&](const std::filesystem::path& folder) { result.emplace(body(folder)); });
      return std::move(*result);
    }
  }

  /// The form for bodies that block on longer work (Git reads, child processes); it behaves exactly
  /// as withAccess and exists so such call sites say so.
  template <typename F>
  auto withAccessAsync(const BookmarkData& data, F&& body) const
      -> std::invoke_result_t<F&, const std::filesystem::path&> {
    return withAccess(data, std::forward<F>(body));
  }
};

}  // namespace quorvex
