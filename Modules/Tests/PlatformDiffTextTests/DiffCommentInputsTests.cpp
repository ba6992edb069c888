// Comment inputs and payloads: which differences make values unequal, and hashes that agree with
// equality whatever the order the maps were filled in.
#include "PlatformDiffText/DiffCommentInputs.h"

#include "DiffTextFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

namespace quorvex {
namespace diff_comment_inputs_tests {

using fixtures::finding;
using fixtures::note;
using AnchorKey = DiffCommentInputs::AnchorKey;

// Checks equality and hashing of the values that carry comments to the diff view. The payload
// tests build a base with this helper, apply one change to a copy and compare the two. The inputs
// tests fill two equal objects in opposite orders, then make them differ by one comment. The
// runtime key is passed in because it is random: payloads with separately made keys would differ
// before any change.
DiffCommentAttachmentPayload payload(const DiffCommentsRuntimeKey& key, std::string body) {
  return DiffCommentAttachmentPayload{key, "src/main.cpp", 12, DiffSide::new_, {}, {note(12, DiffSide::new_, std::move(body))}};
}

struct PayloadCase {
  const char* name;
  // Edits the copy in place, one field per case, so a field left out of the comparison makes its
  // own case fail.
  std::function<void(DiffCommentAttachmentPayload&)> change;
  bool equal;
};

class DiffCommentPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(DiffCommentPayloadTest, Equality) {
  const auto& c = GetParam();
  const DiffCommentsRuntimeKey key{Uuid::random()};
  const auto base = payload(key, "body");
  auto changed = base;
  c.change(changed);
  EXPECT_EQ(base == changed, c.equal);
  // Equal values must have equal hashes; unequal ones may collide, so nothing is asserted about
  // their hashes.
  if (c.equal) {
    EXPECT_EQ(hashValue(base), hashValue(changed));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DiffCommentPayloadTest,
    ::testing::Values(PayloadCase{"Unchanged", [](auto&) {}, true},
                      PayloadCase{"OneUserCommentBody", [](auto& p) { p.userComments[0].body = "other"; }, false},
                      PayloadCase{"AnotherFileView", [](auto& p) { p.runtimeKey = DiffCommentsRuntimeKey{Uuid::random()}; }, false},
                      PayloadCase{"Side", [](auto& p) { p.side = DiffSide::old; }, false},
                      PayloadCase{"Line", [](auto& p) { p.line = 13; }, false},
                      PayloadCase{"AnAIComment", [](auto& p) { p.aiComments.push_back(finding(12, CommentSeverity::info)); }, false}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

TEST(DiffCommentInputsTest, AnchorKeysDifferBySide) {
  EXPECT_NE((AnchorKey{12, DiffSide::new_}), (AnchorKey{12, DiffSide::old}));
  // Three entries give two keys: the repeated new-side key is dropped, while the old side of the
  // same line stays apart.
  DiffCommentInputs::AnchorSet set{AnchorKey{12, DiffSide::new_}, AnchorKey{12, DiffSide::old}, AnchorKey{12, DiffSide::new_}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(DiffCommentInputsTest, HashIgnoresTheOrderOfEntries) {
  const DiffCommentsRuntimeKey key{Uuid::random()};
  const auto a = finding(3, CommentSeverity::error);
  const auto b = finding(9, CommentSeverity::info);
  DiffCommentInputs first{key, "src/main.cpp", {}, {}, {}};
  // Copied while the containers are still empty, so the two share the key and path but are filled
  // separately.
  DiffCommentInputs second = first;
  // Forty keys inserted upwards here and downwards below, so a hash that depended on the order of
  // entries would be likely to differ.
  for (int line = 1; line <= 40; ++line) first.markerAnchors.insert(AnchorKey{line, DiffSide::new_});
  for (int line = 40; line >= 1; --line) second.markerAnchors.insert(AnchorKey{line, DiffSide::new_});
  first.aiCommentsByNewLine = {{3, {a}}, {9, {b}}};
  second.aiCommentsByNewLine = {{9, {b}}, {3, {a}}};
  EXPECT_EQ(first, second);
  EXPECT_EQ(hashValue(first), hashValue(second));
  second.aiCommentsByNewLine[9].push_back(b);
  EXPECT_NE(first, second);
}

TEST(DiffCommentInputsTest, SideNames) {
  EXPECT_EQ(diffSideName(DiffSide::old), "old");
  EXPECT_EQ(diffSideName(DiffSide::new_), "new");
  // The hash of a side is that of its name, so it changes if the name does.
  EXPECT_EQ(hashValue(DiffSide::new_), std::hash<std::string_view>{}("new"));
}

}  // namespace
}  // namespace quorvex
