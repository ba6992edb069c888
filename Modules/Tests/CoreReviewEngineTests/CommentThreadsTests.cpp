/*
 * Threads annotations and comments into conversations and compares the nesting, written as short
 * text, with the text expected. Small numbers stand for findings: uuidOf packs a number into an
 * identifier, parent turns a name such as A2 into a link, and numberOf reads the number back when
 * render writes a thread. Each table case is threaded twice, once per category, with the two input
 * lists swapped. The section tests pass finished annotation threads on to the grouping, so threads
 * have to be built before groups.
 */
#include "CoreReviewEngine/CommentThreads.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace comment_threads_tests {

// Findings are named "A<n>" (annotations) and "C<n>" (comments); the UUID carries the number so the
// rendered threads can name their members.
Uuid uuidOf(int n) {
  // The last two bytes hold the number, low byte last: 5000 becomes 19 and 136, as 19 * 256 + 136
  // = 5000. With one byte, 1 and 257 would be the same finding and the long chain below would
  // collapse. Numbers above 65535 lose their upper bits.
  std::array<std::uint8_t, 16> bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  return Uuid(bytes);
}
int numberOf(const Uuid& u) { return u.bytes()[15] | (u.bytes()[14] << 8); }

const ReviewID kReview = ReviewID(uuidOf(999));

std::optional<FindingParent> parent(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // A non-empty name needs digits after its letter, since stoi throws without them. Only A is
  // tested for, so a name with a different first letter becomes a comment parent.
  int n = std::stoi(name.substr(1));
  if (name[0] == 'A') return FindingParent::annotation(ReviewAnnotationID(uuidOf(n)));
  return FindingParent::comment(CommentID(uuidOf(n)));
}

ReviewAnnotation annotation(int n, const std::string& respondsTo = "", std::optional<std::string> section = {}) {
  return ReviewAnnotation(ReviewAnnotationID(uuidOf(n)), kReview, AnnotationKind::note, "t", "b", std::move(section),
                          parent(respondsTo), std::nullopt, Timestamp{});
}

Comment comment(int n, const std::string& respondsTo = "") {
  return Comment(CommentID(uuidOf(n)), kReview, "a.txt", 1, CommentSeverity::info, CommentKind::bug, std::nullopt, "b",
                 std::nullopt, std::nullopt, std::nullopt, parent(respondsTo), Timestamp{});
}

// "A1[A2 A3]{C4}": root, replies in order, cross-category replies.
template <typename Thread>
std::string render(const std::vector<Thread>& threads, char same, char other) {
  std::string out;
  for (const auto& t : threads) {
    if (!out.empty()) out += " | ";
    // Both bracket pairs are written even when they are empty, so a reply that lands in the wrong
    // list changes the text.
    out += same + std::to_string(numberOf(t.root.id.value)) + "[";
    for (std::size_t i = 0; i < t.replies.size(); ++i)
      out += (i ? " " : "") + (same + std::to_string(numberOf(t.replies[i].id.value)));
    out += "]{";
    for (std::size_t i = 0; i < t.crossCategoryReplies.size(); ++i)
      out += (i ? " " : "") + (other + std::to_string(numberOf(t.crossCategoryReplies[i].id.value)));
    out += "}";
  }
  return out;
}

struct ThreadCase {
  std::string name;
  std::vector<ReviewAnnotation> annotations;
  std::vector<Comment> comments;
  std::string annotationThreads;
  std::string commentThreads;
};

class ThreadBuilding : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadBuilding, BuildsBothKindsOfThreads) {
  const auto& c = GetParam();
  EXPECT_EQ(render(AnnotationThread::threads(c.annotations, c.comments), 'A', 'C'), c.annotationThreads);
  EXPECT_EQ(render(CommentThread::threads(c.comments, c.annotations), 'C', 'A'), c.commentThreads);
}

// In the first case C1 answers A5, which is not in the input, so C1 opens its own thread.
// ChainGivenBackwards lists A3, A2, A1 and still expects A1[A2 A3]{}: the links decide the
// nesting, not the input order. The case names become test names, so they must be unique and free
// of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Threads, ThreadBuilding,
    ::testing::Values(
        ThreadCase{"NothingWithoutRootsOfTheCategory", {}, {comment(1, "A5")}, "", "C1[]{}"},
        ThreadCase{"OrphanReplyIsARootInItsPlace",
                   {annotation(1), annotation(2, "A77"), annotation(3)},
                   {},
                   "A1[]{} | A2[]{} | A3[]{}",
                   ""},
        ThreadCase{"ChainGivenBackwards", {annotation(3, "A2"), annotation(2, "A1"), annotation(1)}, {}, "A1[A2 A3]{}", ""},
        ThreadCase{"PreOrderChildrenBeforeNextSibling",
                   {annotation(1), annotation(2, "A1"), annotation(4, "A1"), annotation(3, "A2")},
                   {},
                   "A1[A2 A3 A4]{}",
                   ""},
        ThreadCase{"CycleOpensAtItsFirstMember", {annotation(1, "A2"), annotation(2, "A1")}, {}, "A1[A2]{}", ""},
        ThreadCase{"SelfAnswer", {annotation(1, "A1")}, {}, "A1[]{}", ""},
        ThreadCase{"CrossCategoryReplies",
                   {annotation(1), annotation(2, "C1"), annotation(3, "A2")},
                   {comment(1), comment(2, "A1"), comment(3, "A3"), comment(4, "A2")},
                   // A3 answers the cross reply A2, so the second pass opens a thread for it. C4
                   // answers A2, which answers the comment C1: C4 belongs to no thread of either kind.
                   "A1[]{C2} | A3[]{C3}",
                   "C1[]{A2}"},
        ThreadCase{"DuplicateIdentifierPlacedOnce", {annotation(1), annotation(1)}, {}, "A1[]{}", ""}),
    [](const auto& info) { return info.param.name; });

TEST(AnnotationSectionGroupTest, GroupsByTrimmedSectionWithTheUnsectionedGroupFirst) {
  std::vector<ReviewAnnotation> annotations{annotation(1, "", "Security"), annotation(2), annotation(3, "", " Security "),
                                            annotation(4, "", ""), annotation(5, "", "Performance")};
  auto groups = AnnotationSectionGroup::groups(AnnotationThread::threads(annotations, {}));
  // Named groups keep the order of first appearance: Security comes before Performance although it
  // sorts after it. An empty section counts as none, which puts A4 beside A2. The assertion stops
  // the test before a missing group is indexed.
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].section, std::nullopt);
  EXPECT_EQ(render(groups[0].threads, 'A', 'C'), "A2[]{} | A4[]{}");
  EXPECT_EQ(groups[1].section, std::optional<std::string>("Security"));
  EXPECT_EQ(render(groups[1].threads, 'A', 'C'), "A1[]{} | A3[]{}");
  EXPECT_EQ(groups[2].id(), "Performance");
  EXPECT_EQ(groups[0].id(), "");
  EXPECT_TRUE(AnnotationSectionGroup::groups({}).empty());
  auto caseDiffers = AnnotationSectionGroup::groups(
      AnnotationThread::threads({annotation(1, "", "API"), annotation(2, "", "api")}, {}));
  EXPECT_EQ(caseDiffers.size(), 2U);
}

TEST(AnnotationSectionGroupTest, SectionSlugs) {
  // The literal for the umlaut is split because a hex escape takes in each hex digit that follows,
  // and the b and e of "ber" are such digits. Bytes outside ASCII act as separators, so a name
  // made only of them gives an empty slug.
  const std::map<std::string, std::string> cases{
      {"Data flow & caching", "data-flow-caching"}, {" Phase 2: API ", "phase-2-api"}, {"I/O", "i-o"},
      {"Tests!!", "tests"}, {"\xC3\x9C" "ber", "ber"}, {"---", ""}, {"a--b", "a-b"}, {"  x  ", "x"},
      {"2024 Q1 review!", "2024-q1-review"}, {"\xE6\x97\xA5\xE6\x9C\xAC", ""}};
  for (const auto& [name, slug] : cases) EXPECT_EQ(AnnotationSectionGroup::sectionSlug(name), slug) << name;
  EXPECT_EQ(AnnotationSectionGroup::sectionSlug(std::nullopt), "");
}

TEST(AnnotationThreadTest, LongReplyChainDoesNotExhaustTheStack) {
  // Each annotation answers the one before it, so the nesting is 5000 levels deep and a walk that
  // recursed once per reply would need as many stack frames. All but the root end up in one flat
  // list of 4999 replies.
  std::vector<ReviewAnnotation> chain{annotation(1)};
  for (int n = 2; n <= 5000; ++n) chain.push_back(annotation(n, "A" + std::to_string(n - 1)));
  auto threads = AnnotationThread::threads(chain, {});
  ASSERT_EQ(threads.size(), 1U);
  EXPECT_EQ(threads[0].replies.size(), 4999U);
  EXPECT_EQ(numberOf(threads[0].replies.back().id.value), 5000);
}

}  // namespace
}  // namespace quorvex
