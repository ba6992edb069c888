// The bookmark store of this platform. Linux has no security scopes, so a bookmark is a small
// versioned record of our own: the folder's canonical path and its identity (device and inode) at the
// time the bookmark was made. Resolving reports the bookmark as stale when the path now names another
// object; opening the scope of access checks that the folder is a readable directory.
//
// Bookmark bytes, version 1 (integers little-endian):
//   "QVBK" | version u8 = 1 | device u64 | inode u64 | path length u32 | canonical path (UTF-8 bytes)
#pragma once

#include "PlatformBookmarks/BookmarkStore.h"

namespace quorvex {

class BookmarkStoreLive final : public BookmarkStore {
 public:
  [[nodiscard]] BookmarkData makeBookmark(const std::filesystem::path& folder) const override;
  [[nodiscard]] ResolvedBookmark resolve(const BookmarkData& data) const override;
  void runWithAccess(const BookmarkData& data, const Body& body) const override;
};

}  // namespace quorvex
