// quorvex.comment.append, quorvex.annotation.append, quorvex.review.cancel and quorvex.review.finalize
// against real SQLite stores.
#include "MCPWriteTestSupport.h"

#include "PlatformMCPServer/Write/MCPClientFindingCounts.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace quorvex::testing {
namespace mcp_write_findings_tests {

// Lets a test send an id in another letter case than description() gives, to show that the lookup
// ignores case. The cast to unsigned char is needed because std::tolower is undefined for negative
// values, which a plain char may hold.
std::string lowerCased(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Lets a test find the row a call has just stored by the id in its answer, where the review may
// hold other rows as well.
std::string idOf(const std::string& resultText, const std::string& key) {
  return decodeJsonText<Json>(resultText)[key].get<std::string>();
}

// Gives each test a repository and a running review of its own. The assertions look rows up by
// this review's id and never count a whole table, so rows of other reviews in the same database do
// not disturb them.
class FindingsTest : public WriteToolsTest {
 protected:
  // The three members are initialised in the order they are declared and each one needs the one
  // before it, so they must not be reordered.
  Repo repo = addRepo();
  Review review = addReview(repo);
  std::string reviewId = review.id.description();

  // Adds raw JSON members to a valid severity and body. Pass them without a leading comma:
  // "line":1 makes the object end in ,"line":1}. With an empty string the comma is left out too,
  // since a trailing one would make the JSON invalid.
  std::string comment(const std::string& members) {
    return R"({"reviewId":")" + reviewId + R"(","severity":"warning","body":"b")" +
           (members.empty() ? "" : "," + members) + "}";
  }
  // Reads the first snapshot of the observed overview and lets the stream go, so each call sees
  // the state at that moment. A stream that yields no snapshot counts as having no annotations.
  std::vector<ReviewAnnotation> annotations() {
    auto stream = overviews->observeOverview(review.id);
    auto first = stream.next();
    return first ? first->annotations : std::vector<ReviewAnnotation>{};
  }
};

// --- quorvex.comment.append --------------------------------------------------------------------------

TEST_F(FindingsTest, ARootCommentIsStoredAsAProposalOfTheCallingClient) {
  // Taken before the call, as the lower bound for the stored creation time checked at the end.
  const Timestamp before = now();
  std::string result =
      text("quorvex.comment.append",
           R"({"reviewId":")" + reviewId + R"(","path":"src/a.c","line":12,"severity":"warning","body":"x"})");
  auto stored = comments->comments(review.id);
  ASSERT_EQ(stored.size(), 1U);
  const Comment& c = stored.front();
  // Compares the whole answer, so an additional member in it would fail the test as well as a
  // wrong id.
  EXPECT_EQ(result, R"({"commentId":")" + c.id.description() + R"("})");
  EXPECT_EQ(c.reviewId, review.id);
  EXPECT_EQ(c.filePath, "src/a.c");
  EXPECT_EQ(c.line, 12);
  EXPECT_EQ(c.severity, CommentSeverity::warning);
  // The call names neither a kind nor a parent, and a root comment without a kind is stored as a
  // proposal.
  EXPECT_EQ(c.kind, CommentKind::proposal);
  EXPECT_EQ(c.title, std::nullopt);
  EXPECT_EQ(c.body, "x");
  EXPECT_EQ(c.agentId, std::nullopt);
  // The author is known by the connection alone: its id becomes the client id, while the agent and
  // the reviewer stay unset.
  EXPECT_EQ(c.clientId, ClientID(context.connectionID.rawValue));
  EXPECT_EQ(c.reviewer, std::nullopt);
  EXPECT_EQ(c.respondsTo, std::nullopt);
  // The second of slack keeps the check from failing if the stored time is coarser than the clock
  // and falls just below `before`.
  EXPECT_GE(c.createdAt, before - std::chrono::seconds(1));
}

// The reply sends neither path nor line, so "lib/x.c" and 41 can only come from the parent. It
// names no kind either, which makes it a refinement where a root comment would be a proposal. The
// parent's id goes out in lower case and must still match.
TEST_F(FindingsTest, AReplyInheritsItsParentsAnchor) {
  Comment parent = addComment(review, "lib/x.c", 41);
  std::string id = idOf(text("quorvex.comment.append", comment(R"("parentCommentId":")" +
                                                                 lowerCased(parent.id.description()) + "\"")),
                        "commentId");
  auto stored = comments->comments(review.id);
  // The review holds the parent as well, so the reply is picked by the id from the answer and does
  // not depend on the order of the rows.
  auto reply = std::find_if(stored.begin(), stored.end(), [&](const Comment& c) { return c.id.description() == id; });
  ASSERT_NE(reply, stored.end());
  EXPECT_EQ(reply->filePath, "lib/x.c");
  EXPECT_EQ(reply->line, 41);
  EXPECT_EQ(reply->kind, CommentKind::refinement);
  EXPECT_EQ(reply->respondsTo, FindingParent::comment(parent.id));
}

TEST_F(FindingsTest, AReplyMayMoveItsAnchor) {
  Comment parent = addComment(review, "lib/x.c", 41);
  text("quorvex.comment.append",
       comment(R"("parentCommentId":")" + parent.id.description() + R"(","path":"lib/y.c","line":3.0,"title":"")"));
  auto stored = comments->comments(review.id);
  // With two comments in the review, the one that is not the parent must be the reply.
  auto reply = std::find_if(stored.begin(), stored.end(), [&](const Comment& c) { return c.id != parent.id; });
  ASSERT_NE(reply, stored.end());
  EXPECT_EQ(reply->filePath, "lib/y.c");
  EXPECT_EQ(reply->line, 3);
  EXPECT_EQ(reply->title, "");
}

// One spelling of "kind" and the value expected in the store. The name becomes part of the test's
// name, so googletest needs it to be unique within the suite and free of blanks and punctuation.
struct KindCase {
  std::string name;
  bool reply;
  std::string kind;  ///< JSON value of "kind"
  CommentKind stored;
};

// The stored kind depends on the word and on the place of the comment. "bug" stays a bug on a root
// comment but becomes a refinement on a reply, and "agreement" stays an agreement on a reply but
// becomes a proposal on a root.
class CommentKindRule : public FindingsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CommentKindRule, IsReadLenientlyAndNormalisedByPosition) {
  const KindCase& c = GetParam();
  std::string members = R"("kind":)" + c.kind;
  if (c.reply) {
    // A reply takes its anchor from the parent, which is created here just for that. The root case
    // in the other branch has nothing to inherit from and must send a path and a line itself.
    members += R"(,"parentCommentId":")" + addComment(review).id.description() + "\"";
  } else {
    members += R"(,"path":"a.c","line":1)";
  }
  std::string id = idOf(text("quorvex.comment.append", comment(members)), "commentId");
  auto stored = comments->comments(review.id);
  auto found = std::find_if(stored.begin(), stored.end(), [&](const Comment& x) { return x.id.description() == id; });
  ASSERT_NE(found, stored.end());
  EXPECT_EQ(found->kind, c.stored);
}

// Blanks and capitals around a known word do not matter: "  Explain " is stored as an explanation.
// The \n after QUESTION sits in a raw string, so it reaches the JSON parser as an escape and the
// kind really ends in a line break. A word that is not known is an error, as the KindTypo case
// below shows.
INSTANTIATE_TEST_SUITE_P(Cases, CommentKindRule,
                         ::testing::Values(KindCase{"RootBug", false, R"("bug")", CommentKind::bug},
                                           KindCase{"RootAgreement", false, R"("agreement")", CommentKind::proposal},
                                           KindCase{"RootExplainBlanks", false, R"("  Explain ")",
                                                    CommentKind::explanation},
                                           KindCase{"RootQuestionUpper", false, R"("QUESTION\n")",
                                                    CommentKind::question},
                                           KindCase{"ReplyBug", true, R"("bug")", CommentKind::refinement},
                                           KindCase{"ReplyCounterpoint", true, R"("counterpoint")",
                                                    CommentKind::counterpoint},
                                           KindCase{"ReplyAgreement", true, R"("Agreement")", CommentKind::agreement}),
                         [](const auto& info) { return info.param.name; });

// One call that must be refused, with the field and the sentence the client is told. The members
// are added to a severity and a body that are valid, so the refusal can only be about what the
// case adds.
struct RejectedComment {
  std::string name;
  std::string members;  ///< "{parent}" stands for a comment of this review, "{other}" of another review
  std::string field;
  std::string message;
};

class CommentRejected : public FindingsTest, public ::testing::WithParamInterface<RejectedComment> {};

// Each case runs against a review that already holds one comment, and a second review of the same
// repository holds another. That gives the cases a valid parent and one that exists but belongs
// elsewhere.
TEST_P(CommentRejected, StoresNothing) {
  const RejectedComment& c = GetParam();
  Comment parent = addComment(review);
  Review other = addReview(repo);
  Comment foreign = addComment(other);
  std::string members = c.members;
  // Swaps the first occurrence only, which is enough because no case holds a token twice. A token
  // the case does not use is passed over. The ids are created while the test runs, so the case
  // table can't contain them.
  auto replace = [&](const std::string& token, const std::string& value) {
    if (auto at = members.find(token); at != std::string::npos) members.replace(at, token.size(), value);
  };
  replace("{parent}", parent.id.description());
  replace("{other}", foreign.id.description());
  auto thrown = error("quorvex.comment.append", comment(members));
  // The error is compared as one text, so its code, field, code name and message are all pinned at
  // once, and an additional member would fail too.
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"field":")" + c.field +
                                          R"(","quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":")" + c.message +
                                          R"("})");
  // The one comment is the parent stored at the start; a refused call that had written something
  // would make it two.
  EXPECT_EQ(comments->comments(review.id).size(), 1U);
}

// Leaving the line out is how a reply inherits it, so an explicit null is refused even with a
// parent. Without a parent, an absent line has a message of its own, different from that for a
// value of the wrong type. ParentUnknown is a well-formed UUID: it passes the format check, fails
// at the lookup and gets the same sentence as a parent from another review.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommentRejected,
    ::testing::Values(
        RejectedComment{"KindTypo", R"("path":"a","line":1,"kind":"typo")", "kind",
                        "kind must be one of bug|nit|question|explanation|proposal|counterpoint|refinement|agreement"},
        RejectedComment{"KindEmpty", R"("path":"a","line":1,"kind":"")", "kind", "kind must be a non-empty string"},
        RejectedComment{"LineZero", R"("path":"a","line":0)", "line", "line must be > 0"},
        RejectedComment{"LineNegative", R"("path":"a","line":-3)", "line", "line must be > 0"},
        RejectedComment{"LineString", R"("path":"a","line":"12")", "line", "line must be an integer"},
        RejectedComment{"LineNullWithParent", R"("parentCommentId":"{parent}","line":null)", "line",
                        "line must be an integer"},
        RejectedComment{"LineFraction", R"("path":"a","line":1.5)", "line", "line must be an integer"},
        RejectedComment{"NoLineNoParent", R"("path":"a")", "line", "missing or non-integer field: line"},
        RejectedComment{"NoPathNoParent", R"("line":3)", "path", "missing required field: path"},
        RejectedComment{"EmptyPathWithParent", R"("parentCommentId":"{parent}","path":"")", "path",
                        "path must be a non-empty string"},
        RejectedComment{"ParentNotUUID", R"("parentCommentId":"abc")", "parentCommentId",
                        "parentCommentId must be a valid comment UUID"},
        RejectedComment{"ParentEmpty", R"("parentCommentId":"")", "parentCommentId",
                        "parentCommentId must be a non-empty string"},
        RejectedComment{"ParentOfAnotherReview", R"("parentCommentId":"{other}")", "parentCommentId",
                        "parentCommentId must reference a comment in this review"},
        RejectedComment{"ParentUnknown", R"("parentCommentId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")",
                        "parentCommentId", "parentCommentId must reference a comment in this review"}),
    [](const auto& info) { return info.param.name; });

// --- Text caps of the two appending tools ------------------------------------------------------------

/// A JSON string of `count` copies of a character given as JSON text ("a", "\u00e9").
std::string repeated(const std::string& character, std::size_t count) {
  std::string out = "\"";
  for (std::size_t i = 0; i < count; ++i) out += character;
  return out + "\"";
}

// One text sent to one of the appending tools. An empty field marks a call that must succeed, and
// the test takes a different path for it.
struct TextCase {
  std::string name;
  std::string tool;
  /// The arguments besides reviewId.
  std::string members;
  /// Empty when the call is accepted.
  std::string field;
  // Read only when the field is set, so accepted cases leave it empty.
  std::string message;
};

class StoredTexts : public FindingsTest, public ::testing::WithParamInterface<TextCase> {
 protected:
  // Adds comments and annotations together, because the cases run both tools. It also notices a
  // call that stored its finding as the wrong one of the two.
  std::size_t stored() { return comments->comments(review.id).size() + annotations().size(); }
};

TEST_P(StoredTexts, AreCappedAndFreeOfControlCharacters) {
  const TextCase& c = GetParam();
  const std::string arguments = R"({"reviewId":")" + reviewId + R"(",)" + c.members + "}";
  // An accepted case must leave exactly one finding and stops here, as it has no error to compare.
  if (c.field.empty()) {
    EXPECT_FALSE(text(c.tool, arguments).empty());
    EXPECT_EQ(stored(), 1U);
    return;
  }
  auto thrown = error(c.tool, arguments);
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"field":")" + c.field +
                                          R"(","quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":")" + c.message +
                                          R"("})");
  EXPECT_EQ(stored(), 0U);
}

const std::string kComment = "quorvex.comment.append";
const std::string kAnnotation = "quorvex.annotation.append";
// The end of the sentence for texts that may run over several lines. A case puts the field in
// front, so "body" + kControl is the full message.
const std::string kControl = " must not contain control characters other than tab and line breaks";
// Ends in a comma, as does the head for annotations, so a case has to add at least one more
// member. The body is left to the case, and the test adds the review's id and the braces.
const std::string kCommentHead = R"("severity":"info","path":"a.c","line":1,)";
const std::string kAnnotationHead = R"("label":"note","title":"t",)";

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredTexts,
    ::testing::Values(
        TextCase{"CommentBodyAtTheLimit", kComment, kCommentHead + R"("body":)" + repeated("\\u00e9", 20000), "", ""},
        TextCase{"CommentBodyOverTheLimit", kComment, kCommentHead + R"("body":)" + repeated("a", 20001), "body",
                 "body must be at most 20000 characters"},
        TextCase{"CommentBodyOfAHundredThousand", kComment, kCommentHead + R"("body":)" + repeated("a", 100000), "body",
                 "body must be at most 20000 characters"},
        TextCase{"CommentBodyWithNUL", kComment, kCommentHead + R"("body":"a\u0000b")", "body", "body" + kControl},
        TextCase{"CommentBodyWithEscape", kComment, kCommentHead + R"("body":"\u001b[31m")", "body", "body" + kControl},
        TextCase{"CommentBodyWithC1Control", kComment, kCommentHead + R"("body":"a\u0085")", "body", "body" + kControl},
        TextCase{"CommentBodyWithTabsAndLineBreaks", kComment, kCommentHead + R"("body":"a\tb\r\nc\n")", "", ""},
        TextCase{"CommentTitleOverTheLimit", kComment, kCommentHead + R"("body":"b","title":)" + repeated("t", 201),
                 "title", "title must be at most 200 characters"},
        TextCase{"CommentTitleWithNUL", kComment, kCommentHead + R"("body":"b","title":"\u0000")", "title",
                 "title" + kControl},
        TextCase{"CommentPathOverTheLimit", kComment,
                 R"("severity":"info","line":1,"body":"b","path":)" + repeated("p", 4097), "path",
                 "path must be at most 4096 characters"},
        TextCase{"CommentPathWithNUL", kComment, R"("severity":"info","line":1,"body":"b","path":"a\u0000.c")", "path",
                 "path must not contain NUL characters"},
        // Git takes them in a file name, and the diff lists such a file: a finding can be put on it.
        TextCase{"CommentPathWithBellEscapeAndDelete", kComment,
                 R"("severity":"info","line":1,"body":"b","path":"a\u0007\u001b[1m\u007f.c")", "", ""},
        TextCase{"AnnotationBodyAtTheLimit", kAnnotation, kAnnotationHead + R"("body":)" + repeated("b", 20000), "", ""},
        TextCase{"AnnotationBodyOverTheLimit", kAnnotation, kAnnotationHead + R"("body":)" + repeated("b", 20001), "body",
                 "body must be at most 20000 characters"},
        TextCase{"AnnotationBodyWithNUL", kAnnotation, kAnnotationHead + R"("body":"\u0000")", "body", "body" + kControl},
        TextCase{"AnnotationTitleOverTheLimit", kAnnotation, R"("label":"note","body":"b","title":)" + repeated("t", 201),
                 "title", "title must be at most 200 characters"},
        TextCase{"AnnotationSectionOverTheLimit", kAnnotation,
                 kAnnotationHead + R"("body":"b","section":)" + repeated("s", 201), "section",
                 "section must be at most 200 characters"},
        TextCase{"AnnotationLabelOverTheLimit", kAnnotation, R"("title":"t","body":"b","label":)" + repeated("l", 101),
                 "label", "label must be at most 100 characters"}),
    [](const auto& info) { return info.param.name; });

// --- Every text argument of every tool is bounded ------------------------------------------------------

/// A call whose arguments name the fixture's review as $REVIEW and its repository as $REPO.
struct ArgumentTextCase {
  std::string name;
  std::string tool;
  // A whole JSON object, unlike the members of the cases above, so that a case can also spoil the
  // reviewId or repoId itself.
  std::string arguments;
  /// Empty when the call is accepted.
  std::string field;
  std::string message;
};

class ArgumentTexts : public FindingsTest, public ::testing::WithParamInterface<ArgumentTextCase> {
 protected:
  // Puts in the ids, which exist only once the fixture has been built, long after the case table
  // was written. The text {"reviewId":"$REVIEW"} becomes the same object with the id of this
  // test's review.
  std::string filledIn(std::string arguments) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"$REVIEW", reviewId},
                                      std::pair<std::string, std::string>{"$REPO", repo.id.description()}}) {
      // The search goes on behind the inserted value, so what was just put in is not searched
      // again and the loop ends. Neither mark is the beginning of the other, so the order of the
      // two does not matter.
      for (auto at = arguments.find(mark); at != std::string::npos; at = arguments.find(mark, at + value.size()))
        arguments.replace(at, mark.size(), value);
    }
    return arguments;
  }
};

TEST_P(ArgumentTexts, AreRefusedPastTheirLimitWithASentenceNamingFieldAndLimit) {
  const ArgumentTextCase& c = GetParam();
  // Lets the repository through, so a case is judged by its texts and can't fail for want of
  // authorization.
  scope->all = true;
  // Cases at a limit only have to be answered; what their tool then stores or starts is not looked
  // at here.
  if (c.field.empty()) {
    EXPECT_FALSE(text(c.tool, filledIn(c.arguments)).empty());
    return;
  }
  auto thrown = error(c.tool, filledIn(c.arguments));
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"field":")" + c.field +
                                          R"(","quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":")" + c.message +
                                          R"("})");
  // Refused before anything was written or started.
  EXPECT_TRUE(launcher->launches.empty());
  EXPECT_TRUE(launcher->finalizes.empty());
  EXPECT_TRUE(launcher->cancels.empty());
  EXPECT_TRUE(comments->comments(review.id).empty());
  EXPECT_TRUE(annotations().empty());
  EXPECT_TRUE(resources->reads.empty());
}

const std::string kStart = "quorvex.review.start";
const std::string kFinalize = "quorvex.review.finalize";
// Opens the object and ends in a comma, so a case must add a member and the closing brace. The
// heads for comments and annotations above have no brace.
const std::string kStartHead = R"({"repoId":"$REPO","base":"main","head":"feature",)";
const std::string kFinalizeHead = R"({"reviewId":"$REVIEW",)";
// The sentence for texts of a single line, such as titles, models and ids. Tabs and line breaks
// are refused here too, while the longer sentence above allows them.
const std::string kLineControl = " must not contain control characters";
// One character over the limit of 200 that holds for ids.
const std::string kLongId = std::string(201, 'a');

// The prompt at its limit adds up as a, line break, tab and b, which are 4 characters, plus 19996
// times p, together 20000. A title of 1 << 20 characters, or 1048576, gets the same sentence as
// one of 201. The overlong ids name nothing that is stored, yet the answer is about their length,
// so the limit is checked before the lookup. For a bad entry in filePaths the error names the list
// and not the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTexts,
    ::testing::Values(
        ArgumentTextCase{"StartTitleAtTheLimit", kStart, kStartHead + R"("title":)" + repeated("\\u00e9", 200) + "}", "", ""},
        ArgumentTextCase{"StartTitleOverTheLimit", kStart, kStartHead + R"("title":)" + repeated("t", 201) + "}",
                         "title", "title must be at most 200 characters"},
        ArgumentTextCase{"StartTitleOfAMebibyte", kStart, kStartHead + R"("title":)" + repeated("t", 1 << 20) + "}",
                         "title", "title must be at most 200 characters"},
        ArgumentTextCase{"StartTitleWithALineBreak", kStart, kStartHead + R"("title":"a\nb"})", "title",
                         "title" + kLineControl},
        ArgumentTextCase{"StartTitleWithNUL", kStart, kStartHead + R"("title":"a\u0000"})", "title",
                         "title" + kLineControl},
        ArgumentTextCase{"StartPromptAtTheLimitWithLineBreaks", kStart,
                         kStartHead + R"("prompt":"a\n\tb)" + std::string(19996, 'p') + R"("})", "", ""},
        ArgumentTextCase{"StartPromptOverTheLimit", kStart, kStartHead + R"("prompt":)" + repeated("p", 20001) + "}",
                         "prompt", "prompt must be at most 20000 characters"},
        ArgumentTextCase{"StartPromptWithEscape", kStart, kStartHead + R"("prompt":"\u001b[2J"})", "prompt",
                         "prompt" + kControl},
        ArgumentTextCase{"StartIntentOverTheLimit", kStart, kStartHead + R"("intent":)" + repeated("i", 20001) + "}",
                         "intent", "intent must be at most 20000 characters"},
        ArgumentTextCase{"StartModelOverTheLimit", kStart, kStartHead + R"("model":)" + repeated("m", 201) + "}",
                         "model", "model must be at most 200 characters"},
        ArgumentTextCase{"StartModelWithATab", kStart, kStartHead + R"("model":"a\tb"})", "model", "model" + kLineControl},
        ArgumentTextCase{"StartRepoIdOverTheLimit", kStart,
                         R"({"base":"main","head":"feature","repoId":")" + kLongId + R"("})", "repoId",
                         "repoId must be at most 200 characters"},
        ArgumentTextCase{"StartBaseOverTheLimit", kStart,
                         R"({"repoId":"$REPO","head":"feature","base":)" + repeated("b", 1025) + "}", "base",
                         "base must be at most 1024 characters"},
        ArgumentTextCase{"StartHeadWithNUL", kStart, R"({"repoId":"$REPO","base":"main","head":"a\u0000"})", "head",
                         "head" + kLineControl},
        ArgumentTextCase{"StartProviderIdOverTheLimit", kStart,
                         kStartHead + R"("reviewerMode":"apiKey","providerId":")" + kLongId + R"("})", "providerId",
                         "providerId must be at most 200 characters"},
        ArgumentTextCase{"StartAgentIdWithALineBreak", kStart,
                         kStartHead + R"("reviewerMode":"agent","agentId":"acp/x\n"})", "agentId",
                         "agentId" + kLineControl},
        ArgumentTextCase{"FinalizeSummaryAtTheLimit", kFinalize,
                         kFinalizeHead + R"("summary":)" + repeated("s", 20000) + "}", "", ""},
        ArgumentTextCase{"FinalizeSummaryOverTheLimit", kFinalize,
                         kFinalizeHead + R"("summary":)" + repeated("s", 20001) + "}", "summary",
                         "summary must be at most 20000 characters"},
        ArgumentTextCase{"FinalizeSummaryWithNUL", kFinalize, kFinalizeHead + R"("summary":"\u0000"})", "summary",
                         "summary" + kControl},
        ArgumentTextCase{"FinalizeTitleOfAMebibyte", kFinalize,
                         kFinalizeHead + R"("title":)" + repeated("t", 1 << 20) + "}", "title",
                         "title must be at most 200 characters"},
        ArgumentTextCase{"FinalizeTitleWithACarriageReturn", kFinalize, kFinalizeHead + R"("title":"a\rb"})", "title",
                         "title" + kLineControl},
        ArgumentTextCase{"FinalizeModelOverTheLimit", kFinalize,
                         kFinalizeHead + R"("model":)" + repeated("m", 201) + "}", "model",
                         "model must be at most 200 characters"},
        ArgumentTextCase{"FinalizeReviewIdOverTheLimit", kFinalize, R"({"reviewId":")" + kLongId + R"("})", "reviewId",
                         "reviewId must be at most 200 characters"},
        ArgumentTextCase{"CancelReviewIdOverTheLimit", "quorvex.review.cancel", R"({"reviewId":")" + kLongId + R"("})",
                         "reviewId", "reviewId must be at most 200 characters"},
        ArgumentTextCase{"CommentReviewIdWithNUL", kComment,
                         R"({"severity":"info","path":"a.c","line":1,"body":"b","reviewId":"a\u0000"})", "reviewId",
                         "reviewId" + kLineControl},
        ArgumentTextCase{"AnnotationReviewIdOverTheLimit", kAnnotation,
                         R"({"label":"note","title":"t","body":"b","reviewId":")" + kLongId + R"("})", "reviewId",
                         "reviewId must be at most 200 characters"},
        ArgumentTextCase{"ResultsReviewIdOverTheLimit", "quorvex.review.results",
                         R"({"reviewId":")" + kLongId + R"("})", "reviewId", "reviewId must be at most 200 characters"},
        ArgumentTextCase{"DiffReviewIdOverTheLimit", "quorvex.review.diff", R"({"reviewId":")" + kLongId + R"("})",
                         "reviewId", "reviewId must be at most 200 characters"},
        ArgumentTextCase{"DiffFilePathOverTheLimit", "quorvex.review.diff",
                         R"({"reviewId":"$REVIEW","filePath":)" + repeated("p", 4097) + "}", "filePath",
                         "filePath must be at most 4096 characters"},
        ArgumentTextCase{"DiffFilePathsEntryWithNUL", "quorvex.review.diff",
                         R"({"reviewId":"$REVIEW","filePaths":["a.c","b\u0000.c"]})", "filePaths",
                         "filePaths must not contain NUL characters"}),
    [](const auto& info) { return info.param.name; });

// --- The review checks shared by the three writing tools ---------------------------------------------

struct WritingTool {
  // One of the tools that write to a review, with members that are valid for it, so a refusal can
  // only come from the state of the review or its repository.
  std::string name;
  std::string tool;
  std::string members;  ///< besides reviewId
  // The words that follow "Cannot" when the review is not running, as in "Cannot append a comment
  // because review ... is completed".
  std::string action;
};

// Holds the three writing tools to the same rules: the review must exist, its repository must be
// within the client's scope, and it must be running. A new writing tool is covered by adding it to
// the list at the end.
class ReviewChecks : public FindingsTest, public ::testing::WithParamInterface<WritingTool> {
 protected:
  // Takes the id as a parameter because the tests send unknown ids, lower-cased ones and those of
  // other reviews.
  std::string arguments(const std::string& id) {
    return R"({"reviewId":")" + id + R"(",)" + GetParam().members + "}";
  }
  // Takes the review to look at, since the status test works on reviews other than the fixture's.
  // The last check covers the whole launcher and not just this review.
  void expectNothingWritten(const Review& r) {
    EXPECT_TRUE(comments->comments(r.id).empty());
    auto stream = overviews->observeOverview(r.id);
    auto snapshot = stream.next();
    // Guards the dereference below. In a helper an ASSERT leaves only the helper, so the calling
    // test runs on after the failure.
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->annotations.empty());
    EXPECT_TRUE(launcher->finalizes.empty());
  }
};

TEST_P(ReviewChecks, AnUnknownReviewIsNotFoundAsSent) {
  // "abc" is no UUID at all, and the random id is well formed but not stored. Both get the same
  // error, which repeats the id just as it was sent.
  for (const std::string& id : {std::string("abc"), ReviewID::random().description()}) {
    auto thrown = error(GetParam().tool, arguments(id));
    EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"quorvexCode":"Quorvex_REVIEW_NOT_FOUND"},)"
                                        R"("message":"Review not found: )" +
                                            id + R"("})");
  }
}

TEST_P(ReviewChecks, AReviewOutsideTheScopeIsNotAuthorized) {
  // The review exists and is running, so the scope is the one thing left that can refuse the call.
  // The message names the repository and not the review the client asked for.
  scope->all = false;
  auto thrown = error(GetParam().tool, arguments(lowerCased(reviewId)));
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32600,"data":{"quorvexCode":"Quorvex_REPO_NOT_AUTHORIZED"},)"
                                      R"("message":"Repo not authorized for this client: )" +
                                          repo.id.description() + R"("})");
  // The scope is asked exactly once, with the id of the repository that was found through the
  // review.
  EXPECT_EQ(scope->asked, std::vector<std::string>{repo.id.description()});
  expectNothingWritten(review);
}

TEST_P(ReviewChecks, AReviewThatIsNotRunningRefusesTheWrite) {
  // These are the statuses that refuse a write; running is left out because the next test covers
  // it. Each round uses a new review, so nothing carries over from one status to the next.
  for (ReviewStatus status :
       {ReviewStatus::draft, ReviewStatus::pending, ReviewStatus::completed, ReviewStatus::failed}) {
    Review stopped = addReview(repo, status);
    // The id goes out in lower case but comes back in the message in the spelling of
    // description(), unlike the error for an unknown review, which repeats what was sent.
    auto thrown = error(GetParam().tool, arguments(lowerCased(stopped.id.description())));
    EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"field":"reviewId",)"
                                        R"("quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":"Cannot )" +
                                            GetParam().action + " because review " + stopped.id.description() +
                                            " is " + std::string(enumName(status)) + R"("})");
    expectNothingWritten(stopped);
  }
}

// The counterpart of the refusals: with the same members and a running review the call must
// succeed, which shows that the refusals were not caused by the arguments.
TEST_P(ReviewChecks, ARunningReviewNamedInLowerCaseAcceptsTheWrite) {
  EXPECT_FALSE(text(GetParam().tool, arguments(lowerCased(reviewId))).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ReviewChecks,
    ::testing::Values(WritingTool{"Comment", "quorvex.comment.append",
                                  R"("severity":"info","body":"b","path":"a.c","line":1)", "append a comment"},
                      WritingTool{"Annotation", "quorvex.annotation.append", R"("label":"note","title":"t","body":"b")",
                                  "append an annotation"},
                      WritingTool{"Finalize", "quorvex.review.finalize", R"("summary":"s")", "finalize"}),
    [](const auto& info) { return info.param.name; });

// --- The bound of what clients append to one review ---------------------------------------------------

// Comments and annotations together count toward the bound; past it both tools refuse with a sentence
// that says how many were kept. Another review has a bound of its own.
TEST_F(FindingsTest, AReviewTakesItsFirstClientFindingsUpToTheBoundAndRefusesTheRest) {
  // The loops below use the constant, while the expected sentence spells out 2,000. If the bound
  // changes, the sentence has to be changed with it.
  const std::int64_t bound = MCPClientFindingCounts::maxPerReview;
  const std::string commentArgs = comment(R"("path":"a.c","line":1)");
  const std::string annotationArgs = R"({"reviewId":")" + reviewId + R"(","label":"note","title":"t","body":"b"})";
  // With a bound of 2000 this makes 1999 calls, i from 0 to 1998: 1000 even ones append comments
  // and 999 odd ones append annotations.
  for (std::int64_t i = 0; i < bound - 1; ++i) text(i % 2 == 0 ? "quorvex.comment.append" : "quorvex.annotation.append",
                                                     i % 2 == 0 ? commentArgs : annotationArgs);
  // The call that reaches the bound, bringing the annotations to 1000 and the total to 2000. It
  // must still be accepted.
  text("quorvex.annotation.append", annotationArgs);
  const std::string refusal = R"({"code":-32602,"data":{"field":"reviewId","quorvexCode":"Quorvex_VALIDATION_FAILED"},)"
                              R"("message":"Review )" + reviewId +
                              R"( already holds the 2,000 comments and annotations an MCP client may append: the )"
                              R"(first 2,000 were kept and this one was not stored. Finalize the review."})";
  // Each tool has stored only 1000 findings of its own, so a bound that was counted per tool would
  // let both of these calls through.
  EXPECT_EQ(rpcErrorText(error("quorvex.comment.append", commentArgs).rpc), refusal);
  EXPECT_EQ(rpcErrorText(error("quorvex.annotation.append", annotationArgs).rpc), refusal);
  const auto storedComments = comments->comments(review.id).size();
  // Counted after the two refusals, so it also shows that neither of them left a row behind.
  EXPECT_EQ(static_cast<std::int64_t>(storedComments + annotations().size()), bound);

  // A second review in the same repository still takes a finding, so the count belongs to the
  // review and not to the repository or the connection.
  Review other = addReview(repo);
  EXPECT_FALSE(text("quorvex.annotation.append", R"({"reviewId":")" + other.id.description() +
                                                     R"(","label":"note","title":"t","body":"b"})")
                   .empty());
}

// --- quorvex.annotation.append -----------------------------------------------------------------------

struct AnnotationCase {
  // One label, with or without a section, and what is stored for it. The title and the body are
  // the same in all cases and come from the test.
  std::string name;
  std::string members;
  AnnotationKind kind;
  // No value means that the annotation is stored without a section.
  std::optional<std::string> section;
};

class AnnotationAppend : public FindingsTest, public ::testing::WithParamInterface<AnnotationCase> {};

TEST_P(AnnotationAppend, StoresTheKindTheLabelMapsToAsANoteOfTheCallingClient) {
  const AnnotationCase& c = GetParam();
  std::string result = text("quorvex.annotation.append", R"({"reviewId":")" + reviewId + R"(","title":"Why",)" +
                                                             R"("body":"Because src/a.c",)" + c.members + "}");
  auto stored = annotations();
  ASSERT_EQ(stored.size(), 1U);
  const ReviewAnnotation& a = stored.front();
  // The answer holds the id of the stored annotation and nothing else.
  EXPECT_EQ(result, R"({"annotationId":")" + a.id.description() + R"("})");
  EXPECT_EQ(a.reviewId, review.id);
  EXPECT_EQ(a.kind, c.kind);
  EXPECT_EQ(a.title, "Why");
  EXPECT_EQ(a.body, "Because src/a.c");
  EXPECT_EQ(a.section, c.section);
  // Like a comment, the annotation is tied to the connection through its client id only, with no
  // reviewer, and it answers no other finding.
  EXPECT_EQ(a.respondsTo, std::nullopt);
  EXPECT_EQ(a.reviewer, std::nullopt);
  EXPECT_EQ(a.clientId, ClientID(context.connectionID.rawValue));
}

// An unknown label such as "Why" becomes a note, where an unknown comment kind is an error. "
// Trade-off " is recognised in spite of its blanks, capital and hyphen. A section that is empty or
// not a string counts as absent, but one that has text is stored as sent, so " Risks " keeps its
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnnotationAppend,
    ::testing::Values(AnnotationCase{"UnknownLabelIsNote", R"("label":"Why")", AnnotationKind::note, {}},
                      AnnotationCase{"TradeOff", R"("label":" Trade-off ")", AnnotationKind::tradeoff, {}},
                      AnnotationCase{"Diagnostic", R"("label":"DIAGNOSTIC")", AnnotationKind::diagnostic, {}},
                      AnnotationCase{"EmptySectionIsDefault", R"("label":"note","section":"")", AnnotationKind::note,
                                     {}},
                      AnnotationCase{"SectionNumberIsDefault", R"("label":"note","section":4)",
                                     AnnotationKind::note, {}},
                      AnnotationCase{"SectionKept", R"("label":"note","section":" Risks ")", AnnotationKind::note,
                                     " Risks "}),
    [](const auto& info) { return info.param.name; });

// --- quorvex.review.cancel -------------------------------------------------------------------------

TEST_F(FindingsTest, CancelAsksTheLauncherWhateverTheStatus) {
  // Cancelling does not need a running review, unlike the three writing tools: completed and
  // failed ones are passed to the launcher too and get the same answer.
  for (ReviewStatus status : {ReviewStatus::running, ReviewStatus::completed, ReviewStatus::failed}) {
    Review r = addReview(repo, status);
    EXPECT_EQ(text("quorvex.review.cancel", R"({"reviewId":")" + lowerCased(r.id.description()) + R"("})"),
              R"({"cancelled":true})");
    // Stops the test before back(), which is undefined on an empty container.
    ASSERT_FALSE(launcher->cancels.empty());
    EXPECT_EQ(launcher->cancels.back(), r.id);
  }
}

// An unknown id fails at the lookup, while the scope has not been narrowed yet. With the scope
// closed, a review that exists fails on its repository. Neither call may reach the launcher.
TEST_F(FindingsTest, CancelChecksTheReviewAndItsScope) {
  auto thrown = error("quorvex.review.cancel", R"({"reviewId":"nope"})");
  EXPECT_EQ(thrown.rpc, MCPWriteError::reviewNotFound("nope").rpcError());
  scope->all = false;
  thrown = error("quorvex.review.cancel", R"({"reviewId":")" + reviewId + R"("})");
  EXPECT_EQ(thrown.rpc, MCPWriteError::repoNotAuthorized(repo.id.description()).rpcError());
  EXPECT_TRUE(launcher->cancels.empty());
}

// --- quorvex.review.finalize -----------------------------------------------------------------------

TEST_F(FindingsTest, FinalizeHandsOverSummaryModelAndTitleThenRefusesASecondTime) {
  // An empty summary and an empty title are treated differently: the summary is handed on as an
  // empty string, the title as no title at all. The id is sent in lower case, and the answer gives
  // it in the spelling of description().
  std::string finalize = R"({"reviewId":")" + lowerCased(reviewId) + R"(","summary":"","model":"m/1","title":""})";
  EXPECT_EQ(text("quorvex.review.finalize", finalize), R"({"finalized":true,"reviewId":")" + reviewId + R"("})");
  ASSERT_EQ(launcher->finalizes.size(), 1U);
  const auto& call = launcher->finalizes.front();
  EXPECT_EQ(call.id, review.id);
  EXPECT_EQ(call.summary, "");
  EXPECT_EQ(call.model, "m/1");
  EXPECT_EQ(call.title, std::nullopt);
  EXPECT_EQ(call.connection, context.connectionID);

  // The same arguments again. The first call has left the review completed, so this one is refused
  // by the check for a running review.
  auto thrown = error("quorvex.review.finalize", finalize);
  EXPECT_EQ(thrown.rpc, MCPWriteError::validation("reviewId", "Cannot finalize because review " + reviewId +
                                                                  " is completed")
                            .rpcError());
  // Still one call, so the refusal came before the launcher was asked.
  EXPECT_EQ(launcher->finalizes.size(), 1U);
}

// A number for the summary and a null for the model count as not sent and are not refused, unlike
// a line of the wrong type in a comment. The title keeps its blanks, so no text is trimmed on the
// way to the launcher.
TEST_F(FindingsTest, FinalizeReadsItsOptionalTextsLeniently) {
  text("quorvex.review.finalize", R"({"reviewId":")" + reviewId + R"(","summary":3,"model":null,"title":" T "})");
  ASSERT_EQ(launcher->finalizes.size(), 1U);
  EXPECT_EQ(launcher->finalizes.front().summary, std::nullopt);
  EXPECT_EQ(launcher->finalizes.front().model, "client");  // no model: the client's name
  EXPECT_EQ(launcher->finalizes.front().title, " T ");
}

TEST_F(FindingsTest, FinalizeKeepsAConvertibleLauncherErrorAndWrapsAnyOther) {
  const std::string finalize = R"({"reviewId":")" + reviewId + R"("})";
  // The launcher's hook throws from inside the finalize call. An error that carries its own RPC
  // form must reach the client unchanged.
  launcher->fail = [] { throw ConvertibleError(); };
  EXPECT_EQ(error("quorvex.review.finalize", finalize).rpc, ConvertibleError().rpcError());
  // A plain exception becomes an internal error, -32603 in JSON-RPC, with its what() as the
  // message and no data. That this error comes back, and not the one for a stopped review, shows
  // that the failed call before it left the review running.
  launcher->fail = [] { throw std::runtime_error("database is locked"); };
  EXPECT_EQ(rpcErrorText(error("quorvex.review.finalize", finalize).rpc),
            R"({"code":-32603,"message":"database is locked"})");
}

}  // namespace
}  // namespace quorvex::testing
