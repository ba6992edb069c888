// A bookmark turned back into its folder, with the stale flag the store reports but never acts on.
#pragma once

#include "PlatformFoundation/ValueHashing.h"

#include <cstddef>
#include <filesystem>
#include <functional>

namespace quorvex {

struct ResolvedBookmark {
  /// The folder the bookmark points to.
  std::filesystem::path url;
  /// True when the bookmarked folder is no longer the one the bookmark was made for (the path now
  /// names another file-system object), so the caller should make a new bookmark.
  bool isStale = false;

  friend bool operator==(const ResolvedBookmark&, const ResolvedBookmark&) = default;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::ResolvedBookmark> {
  std::size_t operator()(const quorvex::ResolvedBookmark& value) const noexcept {
    std::size_t seed = std::filesystem::hash_value(value.url);
    quorvex::hashCombine(seed, std::hash<bool>{}(value.isStale));
    return seed;
  }
};
