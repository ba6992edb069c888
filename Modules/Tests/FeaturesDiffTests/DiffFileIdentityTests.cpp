/*
 * Checks how files of a diff get ids that tell them apart when two entries share a path, and how a
 * file is then found by id, or by path and side. Each test builds a Diff from files without hunks
 * and passes it through withDistinctFileIds. Lookups return pointers into the diff they were
 * given, so the expectations compare addresses, not contents.
 */
#include "FeaturesDiff/DiffFileIdentity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace diff_file_identity_tests {

DiffFile file(std::string path, DiffFile::Status status) { return DiffFile(std::move(path), std::nullopt, {}, status, false); }

std::vector<std::string> ids(const Diff& diff) {
  std::vector<std::string> result;
  for (const auto& f : diff.files) result.push_back(f.id);
  return result;
}

TEST(DiffFileIdentity, ATypeChangeKeepsBothHalvesApart) {
  Diff diff({file("a.txt", DiffFile::Status::modified), file("link", DiffFile::Status::removed),
             file("link", DiffFile::Status::added), file("z", DiffFile::Status::added)});
  Diff shown = withDistinctFileIds(diff);
  // The first file with a path keeps the path as its id and the later one gets "#2"; order and
  // paths stay as they were.
  EXPECT_EQ(ids(shown), (std::vector<std::string>{"a.txt", "link", "link#2", "z"}));
  EXPECT_EQ(shown.files[2].path, "link");

  EXPECT_EQ(fileWithId(shown, "link#2"), &shown.files[2]);
  EXPECT_EQ(fileWithId(shown, "nope"), nullptr);

  // Two files have the path "link", so the side decides: old finds the removed half, new the added
  // one.
  EXPECT_EQ(fileForLocation(shown, "link", DiffSide::old), &shown.files[1]);
  EXPECT_EQ(fileForLocation(shown, "link", DiffSide::new_), &shown.files[2]);
  EXPECT_EQ(fileForLocation(shown, "a.txt", DiffSide::old), &shown.files[0]);
  EXPECT_EQ(fileForLocation(shown, "missing", DiffSide::new_), nullptr);

  EXPECT_TRUE(locationIsOnFile(shown, shown.files[1], "link", DiffSide::old));
  EXPECT_FALSE(locationIsOnFile(shown, shown.files[1], "link", DiffSide::new_));
  EXPECT_TRUE(locationIsOnFile(shown, shown.files[2], "link", DiffSide::new_));
  EXPECT_TRUE(locationIsOnFile(shown, shown.files[0], "a.txt", DiffSide::new_));
}

TEST(DiffFileIdentity, IdsAlreadyTakenAreSkippedAndUniqueDiffsAreUnchanged) {
  Diff plain({file("a", DiffFile::Status::added), file("b", DiffFile::Status::removed)});
  EXPECT_EQ(withDistinctFileIds(plain), plain);

  // A real file named like a generated id keeps its id; the generated one moves on.
  Diff clash({file("x", DiffFile::Status::removed), file("x", DiffFile::Status::added), file("x#2", DiffFile::Status::added)});
  // The clashing "x#2" comes later in the list, so generated ids must be checked against files
  // further on as well as earlier ones.
  EXPECT_EQ(ids(withDistinctFileIds(clash)), (std::vector<std::string>{"x", "x#3", "x#2"}));
}

}  // namespace
}  // namespace quorvex
