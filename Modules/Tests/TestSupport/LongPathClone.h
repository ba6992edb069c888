// LongPathClone: a repository whose folder chain is so long that the clone's folder plus a path in
// it passes PATH_MAX, made the way a hostile repository reaches a user: committed with
// `git fast-import` (nothing long on disk) and checked out by a plain `git clone` (git works with
// relative paths, so it writes the chain).
//
// Inside: a top-level relative link "s" to the bottom of the chain, a link "s/up" back to the chain's
// top folder, a source file "s/inside.ts", and a link "s/out" to a folder outside the clone.
//
//   LongPathClone clone(outsideFolder);
//   sandbox(clone.path()).check("s/out/secret.ts");   // outsideRepoRoot
#pragma once

#include "TestSupport/GitRepoBuilder.h"

#include <filesystem>
#include <string>

namespace quorvex {

class LongPathClone {
 public:
  /// `outside` is where the link at the bottom leads (an absolute folder).
  explicit LongPathClone(const std::filesystem::path& outside);

  /// The clone's working folder.
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return clone_; }
  /// The chain of folders, relative to the clone ("ddd…/ddd…/…", about 4,070 characters).
  [[nodiscard]] const std::string& chain() const noexcept { return chain_; }
  /// The source repository (its builder runs git with the fixture's environment).
  [[nodiscard]] GitRepoBuilder& source() noexcept { return source_; }

 private:
  GitRepoBuilder source_;
  std::filesystem::path clone_;
  std::string chain_;
};

}  // namespace quorvex
