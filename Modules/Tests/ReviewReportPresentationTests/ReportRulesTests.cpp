/*
 * Checks the rules that turn findings and notes into the report's names, counts, titles and copied
 * text, without building a widget. Author lookups go from a comment to the parent it answers,
 * within the given thread, and from there to the roster in `panel()`; a break at any step gives no
 * name. The count and title rules run as tables, one row per case. The grouping tests pass their
 * input through the real thread and group builders or a hand-made list, then compare the Markdown
 * character by character, so blank lines and order are part of what is checked.
 */
#include "ReviewReportPresentation/ReportRules.h"

#include "ReportFixtures.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace report_rules_tests {

using testing::makeAnnotation;
using testing::makeComment;
using testing::makeUserComment;

// The names expected below, "OpenAI" and "Anthropic", are those of the makers, not the model names
// given here.
const Reviewer openai("openai", "gpt-5", VendorID("openai"));
const Reviewer claude("anthropic", "claude", VendorID("anthropic"));

// The second member, the agent names, stays empty: both reviewers get their names from their
// vendors. "xai/grok" is left out on purpose of the lookups that must fail.
ReviewerByID panel() { return {{{openai.id(), openai}, {claude.id(), claude}}, {}}; }

// A missing id and an id that is not in the roster both give nullopt, so callers cannot tell the
// two apart by the result.
TEST(ReviewerFor, NeedsAnIdTheRosterHolds) {
  EXPECT_EQ(reviewerFor(openai.id(), panel()), openai);
  EXPECT_EQ(reviewerFor(std::nullopt, panel()), std::nullopt);
  EXPECT_EQ(reviewerFor(ReviewerID("xai/grok"), panel()), std::nullopt);
}

// A name needs three things: the comment answers another comment, that comment is in the thread,
// and its reviewer is in the roster. Each nullopt below breaks one of them.
TEST(ThreadParentMaker, NamesTheMakerOfTheAnsweredCommentInTheThread) {
  auto root = makeComment(CommentKind::bug, CommentSeverity::error, "a", 1, std::nullopt, "", openai.id());
  auto anonymous = makeComment(CommentKind::nit, CommentSeverity::info, "a", 2, std::nullopt, "", std::nullopt,
                               FindingParent::comment(root.id));
  auto toRoot = makeComment(CommentKind::agreement, CommentSeverity::info, "a", 1, std::nullopt, "", claude.id(),
                            FindingParent::comment(root.id));
  auto toAnonymous = makeComment(CommentKind::refinement, CommentSeverity::info, "a", 2, std::nullopt, "",
                                 openai.id(), FindingParent::comment(anonymous.id));
  // This one has a known reviewer but is never put in the thread, so only its absence there can
  // explain the missing name.
  auto outsider = makeComment(CommentKind::bug, CommentSeverity::info, "b", 1, std::nullopt, "", claude.id());
  auto toOutsider = makeComment(CommentKind::refinement, CommentSeverity::info, "a", 3, std::nullopt, "",
                                openai.id(), FindingParent::comment(outsider.id));
  auto note = makeAnnotation();
  auto toNote = makeComment(CommentKind::refinement, CommentSeverity::info, "a", 3, std::nullopt, "", openai.id(),
                            FindingParent::annotation(note.id));
  // `toOutsider` and `toNote` stay out of the replies; the comment asked about need not be in the
  // thread, since it is its parent that is searched for.
  CommentThread thread{root, {anonymous, toRoot, toAnonymous}, {}};

  EXPECT_EQ(threadParentMaker(toRoot, thread, panel()), "OpenAI");
  EXPECT_EQ(threadParentMaker(toAnonymous, thread, panel()), std::nullopt) << "parent has no reviewer";
  EXPECT_EQ(threadParentMaker(toOutsider, thread, panel()), std::nullopt) << "parent outside the thread";
  EXPECT_EQ(threadParentMaker(toNote, thread, panel()), std::nullopt) << "answers an annotation";
  EXPECT_EQ(threadParentMaker(root, thread, panel()), std::nullopt) << "answers nothing";
}

// The same lookup for comments that answer a note. The parent may be the thread's root or one of
// its replies.
TEST(NoteParentMaker, NamesTheMakerOfTheAnsweredNoteInTheThread) {
  auto root = makeAnnotation(AnnotationKind::note, "Root", "", std::nullopt, claude.id());
  // This reply is found in the thread, but its reviewer is not in the roster, so the search
  // succeeds and the naming still gives nullopt.
  auto reply = makeAnnotation(AnnotationKind::refinement, "Reply", "", std::nullopt, ReviewerID("xai/grok"),
                              FindingParent::annotation(root.id));
  auto toRoot = makeComment(CommentKind::agreement, CommentSeverity::info, "a", 1, std::nullopt, "", openai.id(),
                            FindingParent::annotation(root.id));
  auto toReply = makeComment(CommentKind::agreement, CommentSeverity::info, "a", 1, std::nullopt, "", openai.id(),
                             FindingParent::annotation(reply.id));
  AnnotationThread thread{root, {reply}, {toRoot, toReply}};
  EXPECT_EQ(noteParentMaker(toRoot, thread, panel()), "Anthropic");
  EXPECT_EQ(noteParentMaker(toReply, thread, panel()), std::nullopt) << "reviewer missing from the roster";
}

// A note an MCP client appended is named as that client's findings are; a reviewer's name comes first.
TEST(ShownAuthorOf, NamesANoteOfAnMCPClientAsItsFindings) {
  const ClientID client = ClientID::random();
  auto finding = makeComment(CommentKind::bug, CommentSeverity::error);
  // With no reviewer set, the client id alone gives this finding its author.
  finding.clientId = client;
  auto note = makeAnnotation();
  note.clientId = client;
  const auto findingAuthor = shownAuthorOf(finding, panel());
  const auto noteAuthor = shownAuthorOf(note, panel());
  // Both results are dereferenced below, so an empty one has to end the test here.
  ASSERT_TRUE(findingAuthor);
  ASSERT_TRUE(noteAuthor);
  EXPECT_EQ(findingAuthor->identity.makerName, mcpClientAuthorName);
  EXPECT_EQ(noteAuthor->identity.makerName, findingAuthor->identity.makerName);
  EXPECT_EQ(noteAuthor->identity.avatar, findingAuthor->identity.avatar);
  EXPECT_EQ(noteAuthor->reviewer.model, findingAuthor->reviewer.model);

  // The copy keeps its client id, so both sources are set and the reviewer's must win.
  auto reviewed = note;
  reviewed.reviewer = claude.id();
  EXPECT_EQ(shownAuthorOf(reviewed, panel())->identity.makerName, "Anthropic");
  EXPECT_EQ(shownAuthorOf(makeAnnotation(), panel()), std::nullopt);
  EXPECT_EQ(shownAuthorOf(makeAnnotation(AnnotationKind::note, "Note", "", std::nullopt, ReviewerID("xai/grok")),
                          panel()),
            std::nullopt)
      << "reviewer missing from the roster";

  // The parent lookup follows the same author rule: a note that has only a client id still gives
  // its answers a name to show.
  auto toNote = makeComment(CommentKind::agreement, CommentSeverity::info, "a", 1, std::nullopt, "", openai.id(),
                            FindingParent::annotation(note.id));
  EXPECT_EQ(noteParentMaker(toNote, AnnotationThread{note, {}, {toNote}}, panel()), mcpClientAuthorName);
}

// Each entry of `repliesPerThread` is one thread, and its value is the number of replies. {1, 0}
// is two threads with two root notes and one reply: "2 threads · 3 notes".
struct CountCase {
  const char* name;
  std::vector<std::size_t> repliesPerThread;
  std::string text;
};

class NoteCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(NoteCounts, CountThreadsOnlyWhenOneHasAReply) {
  std::vector<AnnotationThread> threads;
  for (auto replies : GetParam().repliesPerThread) {
    AnnotationThread thread{makeAnnotation(), {}, {}};
    // These replies name no parent; the count goes by the thread's lists and not by the links.
    for (std::size_t i = 0; i < replies; ++i) thread.replies.push_back(makeAnnotation());
    // Line findings in a thread never count.
    thread.crossCategoryReplies.push_back(makeComment(CommentKind::bug, CommentSeverity::info));
    threads.push_back(thread);
  }
  EXPECT_EQ(noteCountText(threads), GetParam().text);
}

// Without replies the threads are not mentioned: {0, 0, 0} is "3 notes". One reply anywhere adds
// the thread count, even for a single thread.
INSTANTIATE_TEST_SUITE_P(Table, NoteCounts,
                         ::testing::Values(CountCase{"three", {0, 0, 0}, "3 notes"}, CountCase{"one", {0}, "1 note"},
                                           CountCase{"twoThreads", {1, 0}, "2 threads · 3 notes"},
                                           CountCase{"oneThread", {2}, "1 thread · 3 notes"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TitleCase {
  const char* name;
  AnnotationKind kind;
  std::string title;
  std::string shown;
};

class NoteTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(NoteTitles, AreTrimmedAndNamedForUnparsedOutput) {
  EXPECT_EQ(noteDisplayTitle(makeAnnotation(GetParam().kind, GetParam().title)), GetParam().shown);
}

// The title is trimmed before it is tested for emptiness, so " \n " counts as blank. Only the
// blank diagnostic gets a substitute text; a blank tradeoff stays empty, and a diagnostic with its
// own title keeps it.
INSTANTIATE_TEST_SUITE_P(
    Table, NoteTitles,
    ::testing::Values(TitleCase{"padded", AnnotationKind::note, "  Layering \n", "Layering"},
                      TitleCase{"blankDiagnostic", AnnotationKind::diagnostic, " \n ", "Reviewer output could not be parsed"},
                      TitleCase{"blankTradeoff", AnnotationKind::tradeoff, "  ", ""},
                      TitleCase{"titledDiagnostic", AnnotationKind::diagnostic, "Timeout", "Timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoteGroups, CopyTheGroupsNotesUnderTheShownTitle) {
  // The three notes spell their section "API ", "  API" and "API". They must land in one group, so
  // sections are compared without the surrounding spaces.
  auto a = makeAnnotation(AnnotationKind::note, "First", "Body one", std::string("API "));
  auto b = makeAnnotation(AnnotationKind::tradeoff, "Second", "", std::string("  API"));
  auto reply = makeAnnotation(AnnotationKind::agreement, "Agreed", "", std::string("API"), std::nullopt,
                              FindingParent::annotation(a.id));
  auto finding = makeComment(CommentKind::bug, CommentSeverity::error, "x", 1, std::string("Finding"), "",
                             std::nullopt, FindingParent::annotation(a.id));
  auto groups = AnnotationSectionGroup::groups(AnnotationThread::threads({a, b, reply}, {finding}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(noteGroupTitle(groups[0]), "API");
  // The order follows the threads and not the input: the reply to the first note comes before the
  // second note. The line finding is left out, an empty body adds nothing after its heading, and
  // the text ends without a line break.
  EXPECT_EQ(groupNotesMarkdown(groups[0]),
            "## API\n\n### [Note] First\n\nBody one\n\n### [Agreement] Agreed\n\n### [Tradeoff] Second");

  // A note without a section still gets a group, under a fallback title.
  auto loose = AnnotationSectionGroup::groups(AnnotationThread::threads({makeAnnotation()}, {}));
  EXPECT_EQ(noteGroupTitle(loose[0]), "Architectural notes");
}

TEST(FindingCounts, SingularOnlyForOne) {
  EXPECT_EQ(findingsCountText(0), "0 findings");
  EXPECT_EQ(findingsCountText(1), "1 finding");
  EXPECT_EQ(findingsCountText(12), "12 findings");
}

TEST(FileGroups, PartitionKeepsOrderAndTheCopyFollowsTheGivenOrder) {
  auto c = makeComment(CommentKind::bug, CommentSeverity::error, "z.cpp", 4, std::string("Crash"));
  auto note = makeUserComment("a.cpp", 2, std::nullopt, UserCommentType::issue, "Check");
  // The last field tells whether the file is in the diff. The list mixes both kinds, and "m.cpp"
  // has no findings at all, to show how each function treats an empty group.
  std::vector<FindingsFileGroup> groups{
      {"z.cpp", {c}, {}, false}, {"a.cpp", {}, {note}, true}, {"m.cpp", {}, {}, true}};
  auto partition = partitionFileGroups(groups);
  ASSERT_EQ(partition.inDiff.size(), 2u);
  EXPECT_EQ(partition.inDiff[0]->path, "a.cpp");
  EXPECT_EQ(partition.inDiff[1]->path, "m.cpp");
  ASSERT_EQ(partition.outside.size(), 1u);
  // Two files but one finding: the user's comment on "a.cpp" counts, and the empty "m.cpp" adds
  // nothing.
  EXPECT_EQ(totalFindingsCount(partition.inDiff), 1u);
  EXPECT_EQ(totalFindingsCount(partition.outside), 1u);
  // The copy keeps the given order, so "z.cpp" comes first although it is outside the diff. The
  // empty "m.cpp" gets no heading, and every file's part ends with a blank line, the last one
  // included.
  EXPECT_EQ(allFindingsMarkdown(groups),
            "## Findings — z.cpp\n\n### z.cpp L4 [Bug / Critical]\nCrash\n\n"
            "## Findings — a.cpp\n\n### a.cpp L2 [You/Issue]\nCheck\n\n");
  EXPECT_EQ(allFindingsMarkdown({}), "");
}

}  // namespace
}  // namespace quorvex
