/*
 * Pins the JSON that MCP clients read for repos, reviews, comments, annotations, summaries and
 * diffs. Small helpers build domain values from fixed ids and times, the make...Payload functions
 * reduce them to what a client gets, and encodePayloadJSON writes the text. The cases compare that
 * text as a whole, so key order, left-out members, escaping and the form of ids and dates are all
 * part of the check. Changing a value in a helper therefore changes the expected text of the cases
 * that use it.
 */
#include "PlatformMCPServer/Read/MCPReadPayloads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvex {
namespace mcp_read_payload_tests {

using std::chrono::milliseconds;

// Created from lower-case text: the payloads must still write upper case.
const RepoID repoID(*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
// Its letters make the case conversion visible: the expected texts hold it as
// "0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B".
const ReviewID reviewID(*Uuid::parse("0b9f5d3a-1c2e-4f60-8a7b-9c0d1e2f3a4b"));
// Digits only, so this id reads the same in either case and proves nothing about upper-casing; the
// repo, review and annotation ids do that.
const CommentID commentID(*Uuid::parse("11111111-2222-4333-8444-555555555555"));
const ReviewAnnotationID annotationID(*Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
const ClientID clientID(*Uuid::parse("99999999-8888-4777-8666-555555555555"));

/// 2025-01-31T09:30:00Z plus `offset`.
Timestamp at(milliseconds offset = {}) { return fromMillisecondsSinceEpoch(1738315800000) + offset; }

// Builds a review with the parts that vary between cases as parameters. An empty `prompt` or
// `finishedAt` must leave its key out of the JSON rather than write null. The commit values "abc"
// and "def", the title and the mode are set on purpose to values that must not turn up in the
// expected text.
Review review(ReviewStatus status, std::optional<std::string> prompt, std::optional<Timestamp> finishedAt) {
  // Creation lies 750 ms past the half minute, yet the payloads show 09:30:00Z: fractions of a
  // second are cut off, as rounding would give 09:30:01Z. "failure" is passed whatever the status
  // is, and the running, completed, draft and pending cases expect no failureMessage, so a stray
  // message on a review that has not failed must stay out.
  return Review(reviewID, repoID, "main", "feature/x", "abc", "def", status, at(milliseconds(750)), finishedAt,
                "Title", std::move(prompt), "failure", ReviewMode::parallel);
}

// `withOptionals` switches title, agent, client and reviewer together, so one case shows the four
// keys present and others show them absent. `parent` is separate because it decides between two
// keys: an annotation parent is written as parentAnnotationId, a comment parent as
// parentCommentId, and no parent writes neither.
Comment comment(std::optional<FindingParent> parent, bool withOptionals) {
  // The quotes in the body and the slashes in the path and reviewer are there to be escaped:
  // "openai/gpt-5" must come out as "openai\/gpt-5".
  return Comment(commentID, reviewID, "src/app/main.c", 42, CommentSeverity::suggestion, CommentKind::explanation,
                 withOptionals ? std::optional<std::string>("Why") : std::nullopt, "Body \"quoted\"",
                 withOptionals ? std::optional<std::string>("agent-1") : std::nullopt,
                 withOptionals ? std::optional<ClientID>(clientID) : std::nullopt,
                 withOptionals ? std::optional<ReviewerID>(ReviewerID("openai/gpt-5")) : std::nullopt, parent, at());
}

// Without a `client` the clientId key is left out; with one, as for an annotation appended by an
// MCP client, it is written. The remaining content is the same for every kind, so only the label
// differs between kinds.
ReviewAnnotation annotation(AnnotationKind kind, std::optional<ClientID> client = std::nullopt) {
  // "Section", the parent comment and the reviewer are filled in although no expected text
  // contains them, which shows that the payload drops them. The offset of 1999 ms must print as
  // 09:30:01Z, one whole second with the remaining 999 ms cut off.
  return ReviewAnnotation(annotationID, reviewID, kind, "Layering", "Keep it/flat", "Section",
                          FindingParent::comment(commentID), ReviewerID("a/b"), at(milliseconds(1999)), client);
}

// `text` already holds the encoded result: encoding happens while the parameters are built, before
// the test body runs, so the body only compares.
struct PayloadCase {
  const char* name;
  std::string text;
  const char* expected;
};

class PayloadText : public ::testing::TestWithParam<PayloadCase> {};

// `text` is a std::string, so the comparison with the const char* goes by content and not by
// pointer. It is exact: a changed key order or an added blank fails, even where the JSON would
// mean the same.
TEST_P(PayloadText, IsTheExactClientForm) { EXPECT_EQ(GetParam().text, GetParam().expected); }

// Empty lists are written as [], while absent optionals lose their key: the overview without a
// summary still has "annotations":[] but no "summary". In the doubled braces the outer pair is the
// payload and the inner pair its list. The comment that answers a comment uses its own id as
// parent, which the payload writes without checking. In the diff case the hunk {0, 0, 1, 1} gives
// zeros for the old side and ones for the new, and the added line has no old number, so only
// newLine appears. Adjacent raw literals join without a break, so the expected text is one line.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadText,
    ::testing::Values(
        PayloadCase{"EmptyRepoList", encodePayloadJSON(RepoListPayload{}), R"({"repos":[]})"},
        PayloadCase{"RepoList",
                    encodePayloadJSON(RepoListPayload{{makeRepoPayload(Repo(repoID, "quorvex", {1, 2}, "release/1",
                                                                            at(), "#ffffff", "sf:star"))}}),
                    R"({"repos":[{"defaultBranch":"release\/1","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"quorvex"}]})"},
        PayloadCase{"UnfinishedReviewWithoutPrompt",
                    encodePayloadJSON(makeReviewPayload(review(ReviewStatus::running, std::nullopt, std::nullopt))),
                    R"({"branchBase":"main","branchHead":"feature\/x","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B","repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
                    R"("status":"running"})"},
        PayloadCase{"FinishedReviewWithPrompt",
                    encodePayloadJSON(ReviewListPayload{{makeReviewPayload(
                        review(ReviewStatus::completed, "Look at src/", at(std::chrono::minutes(2) + milliseconds(999))))}}),
                    R"({"reviews":[{"branchBase":"main","branchHead":"feature\/x","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("finishedAt":"2025-01-31T09:32:00Z","id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B",)"
                    R"("prompt":"Look at src\/","repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","status":"completed"}]})"},
        PayloadCase{"FailedReview",
                    encodePayloadJSON(makeReviewPayload(
                        Review(reviewID, repoID, "main", "working tree", std::nullopt, std::nullopt,
                               ReviewStatus::failed, at(), at(), std::nullopt, std::nullopt, std::nullopt,
                               ReviewMode::sequential))),
                    R"({"branchBase":"main","branchHead":"working tree","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("finishedAt":"2025-01-31T09:30:00Z","id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B",)"
                    R"("repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","status":"failed"})"},
        // A failed review says why: an answer that could not be read is no pass.
        PayloadCase{"FailedReviewWithItsReason",
                    encodePayloadJSON(makeReviewPayload(
                        Review(reviewID, repoID, "main", "working tree", std::nullopt, std::nullopt,
                               ReviewStatus::failed, at(), at(), std::nullopt, std::nullopt,
                               "The reviewer's answer could not be read.", ReviewMode::sequential))),
                    R"({"branchBase":"main","branchHead":"working tree","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("failureMessage":"The reviewer's answer could not be read.",)"
                    R"("finishedAt":"2025-01-31T09:30:00Z","id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B",)"
                    R"("repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","status":"failed"})"},
        PayloadCase{"CancelledReview",
                    encodePayloadJSON(makeReviewPayload(
                        Review(reviewID, repoID, "main", "working tree", std::nullopt, std::nullopt,
                               ReviewStatus::cancelled, at(), at(), std::nullopt, std::nullopt, std::nullopt,
                               ReviewMode::sequential))),
                    R"({"branchBase":"main","branchHead":"working tree","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("finishedAt":"2025-01-31T09:30:00Z","id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B",)"
                    R"("repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","status":"cancelled"})"},
        PayloadCase{"RootCommentWithoutOptionals", encodePayloadJSON(makeCommentPayload(comment(std::nullopt, false))),
                    R"({"body":"Body \"quoted\"","createdAt":"2025-01-31T09:30:00Z","filePath":"src\/app\/main.c",)"
                    R"("id":"11111111-2222-4333-8444-555555555555","kind":"explanation","line":42,"severity":"suggestion"})"},
        PayloadCase{"CommentAnsweringAnAnnotation",
                    encodePayloadJSON(CommentListPayload{
                        {makeCommentPayload(comment(FindingParent::annotation(annotationID), true))}}),
                    R"({"comments":[{"agentId":"agent-1","body":"Body \"quoted\"",)"
                    R"("clientId":"99999999-8888-4777-8666-555555555555","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("filePath":"src\/app\/main.c","id":"11111111-2222-4333-8444-555555555555","kind":"explanation",)"
                    R"("line":42,"parentAnnotationId":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","reviewer":"openai\/gpt-5",)"
                    R"("severity":"suggestion","title":"Why"}]})"},
        PayloadCase{"CommentAnsweringAComment",
                    encodePayloadJSON(makeCommentPayload(comment(FindingParent::comment(commentID), false))),
                    R"({"body":"Body \"quoted\"","createdAt":"2025-01-31T09:30:00Z","filePath":"src\/app\/main.c",)"
                    R"("id":"11111111-2222-4333-8444-555555555555","kind":"explanation","line":42,)"
                    R"("parentCommentId":"11111111-2222-4333-8444-555555555555","severity":"suggestion"})"},
        PayloadCase{"Annotations",
                    encodePayloadJSON(AnnotationListPayload{{makeAnnotationPayload(annotation(AnnotationKind::tradeoff))}}),
                    R"({"annotations":[{"body":"Keep it\/flat","createdAt":"2025-01-31T09:30:01Z",)"
                    R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","label":"Tradeoff","title":"Layering"}]})"},
        PayloadCase{"AnnotationAnMCPClientAppended",
                    encodePayloadJSON(makeAnnotationPayload(annotation(AnnotationKind::note, clientID))),
                    R"({"body":"Keep it\/flat","clientId":"99999999-8888-4777-8666-555555555555",)"
                    R"("createdAt":"2025-01-31T09:30:01Z","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","label":"Note",)"
                    R"("title":"Layering"})"},
        PayloadCase{"OverviewWithoutSummaryOrAnnotations",
                    encodePayloadJSON(ReviewOverviewPayload{
                        makeReviewPayload(review(ReviewStatus::draft, std::nullopt, std::nullopt)), std::nullopt, {}}),
                    R"({"annotations":[],"review":{"branchBase":"main","branchHead":"feature\/x",)"
                    R"("createdAt":"2025-01-31T09:30:00Z","id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B",)"
                    R"("repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","status":"draft"}})"},
        PayloadCase{"OverviewWithSummary",
                    encodePayloadJSON(ReviewOverviewPayload{
                        makeReviewPayload(review(ReviewStatus::pending, std::nullopt, std::nullopt)),
                        makeSummaryPayload(ReviewSummary(reviewID, "All good", "anthropic/claude", 10, 20,
                                                         ReviewReadiness::readyToMerge, at(milliseconds(500)))),
                        {makeAnnotationPayload(annotation(AnnotationKind::note))}}),
                    R"({"annotations":[{"body":"Keep it\/flat","createdAt":"2025-01-31T09:30:01Z",)"
                    R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","label":"Note","title":"Layering"}],)"
                    R"("review":{"branchBase":"main","branchHead":"feature\/x","createdAt":"2025-01-31T09:30:00Z",)"
                    R"("id":"0B9F5D3A-1C2E-4F60-8A7B-9C0D1E2F3A4B","repoId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
                    R"("status":"pending"},"summary":{"body":"All good","generatedAt":"2025-01-31T09:30:00Z",)"
                    R"("model":"anthropic\/claude"}})"},
        PayloadCase{"DiffWithoutHint", encodePayloadJSON(DiffPayload{false, std::nullopt, {}, std::nullopt}),
                    R"({"files":[],"truncated":false})"},
        PayloadCase{"DiffFileMembersSorted",
                    encodePayloadJSON(DiffPayload{
                        true,
                        "see quorvex://x",
                        {DiffSnapshotFile{"a/b.c", std::nullopt, "c", DiffSnapshotFile::ChangeType::added, false,
                                          std::nullopt,
                                          {DiffSnapshotHunk{0, 0, 1, 1, {{DiffSnapshotLine::Kind::added, std::nullopt, 1, "x"}}}},
                                          std::nullopt}},
                        std::nullopt}),
                    R"({"files":[{"changeType":"added","hunks":[{"lines":[{"content":"x","kind":"added","newLine":1}],)"
                    R"("newLines":1,"newStart":1,"oldLines":0,"oldStart":0}],"isBinary":false,"language":"c",)"
                    R"("path":"a\/b.c"}],"hint":"see quorvex:\/\/x","truncated":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPReadPayloads, AnnotationLabelsCapitaliseTheKindName) {
  // Written out by hand instead of derived from the kind names, so the test does not repeat the
  // conversion it checks. A kind added to the enum is covered only once it has a row here.
  const std::pair<AnnotationKind, const char*> labels[] = {
      {AnnotationKind::note, "Note"},           {AnnotationKind::diagnostic, "Diagnostic"},
      {AnnotationKind::tradeoff, "Tradeoff"},   {AnnotationKind::counterpoint, "Counterpoint"},
      {AnnotationKind::refinement, "Refinement"}, {AnnotationKind::agreement, "Agreement"}};
  // Reads the label straight from the payload, without encoding, so a failure here points at the
  // label and not at the JSON writer.
  for (const auto& [kind, label] : labels) EXPECT_EQ(makeAnnotationPayload(annotation(kind)).label, label);
}

TEST(MCPReadPayloads, TextsAreEscapedAndNonASCIIWrittenRaw) {
  // The name mixes the cases the writer must tell apart: a two-byte UTF-8 character, a tab,
  // quotes, a backslash, a slash and the control character 0x01. The two trailing optionals are
  // empty and, like the filled ones in the RepoList case, leave no trace in the text.
  const Repo repo(repoID, "na\xC3\xAFve\t\"x\"\\/\x01", {}, "main", at(), std::nullopt, std::nullopt);
  EXPECT_EQ(encodePayloadJSON(makeRepoPayload(repo)),
            R"({"defaultBranch":"main","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"na)"
            "\xC3\xAF"
            R"(ve\t\"x\"\\\/\u0001"})");
}

}  // namespace
}  // namespace quorvex
