// Bookmarks of real folders: making, resolving (and seeing a replaced folder as stale), and the scope
// of access around a body.
#include "PlatformBookmarks/BookmarkStoreLive.h"

#include "TestSupport/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorvex {
namespace bookmark_store_live_tests {

using ::testing::HasSubstr;

// Returns the caught error so that tests can look at both its kind and its text. Other exception
// types are not caught and fail the test.
template <typename F>
BookmarkError bookmarkErrorOf(F&& f) {
  try {
    f();
  } catch (const BookmarkError& error) {
    return error;
  }
  ADD_FAILURE() << "no BookmarkError thrown";
  return BookmarkError::createFailed("<none>");
}

class BookmarkStoreLiveTest : public ::testing::Test {
 protected:
  // The temporary folder is made canonical first because resolved paths are compared with folder_
  // literally; a link above it would make equal folders look different.
  BookmarkStoreLiveTest() : folder_(std::filesystem::canonical(temp_.path()) / "project") {
    std::filesystem::create_directories(folder_);
  }

  // Must stay declared before folder_, whose initialiser reads it; members are initialised in
  // declaration order.
  TemporaryDirectory temp_;
  std::filesystem::path folder_;
  BookmarkStoreLive store_;
};

TEST_F(BookmarkStoreLiveTest, resolvesToTheCanonicalFolder) {
  std::filesystem::create_symlink(folder_, temp_.path() / "alias");
  std::filesystem::create_directories(folder_ / "sub");
  // Three spellings of one folder: direct, through a link, and "project/./sub/..", for which sub
  // has to exist. Each must resolve to folder_ and not be stale.
  for (const auto& given : {folder_, temp_.path() / "alias", folder_ / "." / "sub" / ".."}) {
    const BookmarkData data = store_.makeBookmark(given);
    EXPECT_EQ(store_.resolve(data), (ResolvedBookmark{folder_, false})) << given;
  }
}

TEST_F(BookmarkStoreLiveTest, aFolderReplacedAtTheSamePathIsStale) {
  const BookmarkData data = store_.makeBookmark(folder_);
  // Moved and not deleted, so the original folder still exists and the new one at the old path
  // cannot be given its identity.
  std::filesystem::rename(folder_, temp_.path() / "moved");
  std::filesystem::create_directories(folder_);
  EXPECT_EQ(store_.resolve(data), (ResolvedBookmark{folder_, true}));
  // The store only reports it; the bytes the caller holds stay as they were.
  EXPECT_EQ(store_.resolve(data), (ResolvedBookmark{folder_, true}));
}

TEST_F(BookmarkStoreLiveTest, aMissingFolderCannotBeBookmarkedOrResolved) {
  const BookmarkError create = bookmarkErrorOf([&] { (void)store_.makeBookmark(folder_ / "missing"); });
  EXPECT_EQ(create.kind(), BookmarkError::Case::createFailed);
  EXPECT_THAT(create.underlying(), HasSubstr("No such file or directory"));

  // The bookmark has to be made while the folder exists, so that the failure belongs to resolve
  // and not to creation.
  const BookmarkData data = store_.makeBookmark(folder_);
  std::filesystem::remove(folder_);
  const BookmarkError resolve = bookmarkErrorOf([&] { (void)store_.resolve(data); });
  EXPECT_EQ(resolve.kind(), BookmarkError::Case::resolveFailed);
  EXPECT_THAT(resolve.underlying(), HasSubstr(folder_.string()));
}

struct BadDataCase {
  const char* name;
  BookmarkData data;
};

class BookmarkBadData : public ::testing::TestWithParam<BadDataCase> {};

// Builds the layout by hand: four letters, a byte 1, sixteen zero bytes, the path length in four
// bytes, then the path. "/tmp" gives 5 + 16 + 4 + 4 = 29 bytes.
BookmarkData validBookmarkOf(const std::string& path) {
  BookmarkData data{'Q', 'V', 'B', 'K', 1};
  data.insert(data.end(), 16, 0);
  const auto size = static_cast<std::uint32_t>(path.size());
  // Lowest byte first, so a length of 4 is written as 4, 0, 0, 0.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  data.insert(data.end(), path.begin(), path.end());
  return data;
}

// Works on its own copy. The index is not checked, so it has to lie within the data.
BookmarkData withByte(BookmarkData data, std::size_t index, std::uint8_t value) {
  data[index] = value;
  return data;
}

BookmarkData withExtra(BookmarkData data) {
  data.push_back('x');
  return data;
}

TEST_P(BookmarkBadData, failsToResolve) {
  BookmarkStoreLive store;
  const BookmarkError error = bookmarkErrorOf([&] { (void)store.resolve(GetParam().data); });
  EXPECT_EQ(error.kind(), BookmarkError::Case::resolveFailed);
  EXPECT_FALSE(error.underlying().empty());
}

// The damaged cases start from "/tmp", a folder that normally exists, so the failure comes from
// the bytes and not from a missing folder. Index 4 is the byte after the letters. In the trailing
// and truncated cases the length still says 4 while five or three path bytes follow. The last two
// are consistent in length but hold no absolute path.
INSTANTIATE_TEST_SUITE_P(Cases, BookmarkBadData,
                         ::testing::Values(BadDataCase{"empty", {}}, BadDataCase{"text", {'h', 'e', 'l', 'l', 'o'}},
                                         BadDataCase{"otherVersion", withByte(validBookmarkOf("/tmp"), 4, 2)},
                                         BadDataCase{"trailingBytes", withExtra(validBookmarkOf("/tmp"))},
                                         BadDataCase{"truncated", [] {
                                                       BookmarkData d = validBookmarkOf("/tmp");
                                                       d.pop_back();
                                                       return d;
                                                     }()},
                                         BadDataCase{"relativePath", validBookmarkOf("tmp")},
                                         BadDataCase{"emptyPath", validBookmarkOf("")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkStoreLiveTest, withAccessRunsTheBodyWithTheFolderAndReturnsItsResult) {
  const BookmarkData data = store_.makeBookmark(folder_);
  EXPECT_EQ(store_.withAccess(data, [](const std::filesystem::path& root) { return root.string() + "!"; }),
            folder_.string() + "!");
  int calls = 0;
  store_.withAccessAsync(data, [&](const std::filesystem::path& root) {
    EXPECT_EQ(root, folder_);
    ++calls;
  });
  // Checked right after the call, so the body must have run, exactly once, before withAccessAsync
  // returned.
  EXPECT_EQ(calls, 1);
}

TEST_F(BookmarkStoreLiveTest, aBodysErrorReachesTheCallerUnchanged) {
  const BookmarkData data = store_.makeBookmark(folder_);
  // A type of its own shows that the very exception arrives: one wrapped or rethrown as plain
  // runtime_error would not match BodyError.
  struct BodyError : std::runtime_error {
    BodyError() : std::runtime_error("body failed") {}
  };
  // The lambda only throws, so without the stated int its return type would be void.
  EXPECT_THROW(store_.withAccess(data, [](const std::filesystem::path&) -> int { throw BodyError(); }), BodyError);
  // The next scope opens as before.
  EXPECT_EQ(store_.withAccess(data, [](const std::filesystem::path&) { return 7; }), 7);
}

TEST_F(BookmarkStoreLiveTest, aFolderThatCannotBeReadIsNotAccessedAndTheBodyNeverRuns) {
  const BookmarkData data = store_.makeBookmark(folder_);
  std::filesystem::remove(folder_);
  {
    // A file where the folder was: the path resolves but is no readable directory.
    std::FILE* file = std::fopen(folder_.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  bool ran = false;
  // The path exists, so the failure comes from the access check, and the error carries the folder.
  EXPECT_EQ(bookmarkErrorOf([&] { store_.withAccess(data, [&](const std::filesystem::path&) { ran = true; }); }),
            BookmarkError::couldNotAccess(folder_));
  EXPECT_FALSE(ran);

  // With nothing left at the path, resolving already fails, which gives a different kind than the
  // file did. The flag was never reset, so the last check covers both attempts.
  std::filesystem::remove(folder_);
  EXPECT_EQ(bookmarkErrorOf([&] { store_.withAccess(data, [&](const std::filesystem::path&) { ran = true; }); })
                .kind(),
            BookmarkError::Case::resolveFailed);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvex
