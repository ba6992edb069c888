// The checks of a model reviewer's findings before they are stored, against the fixture's real diff
// and database.
#include "ReviewRunnerFixture.h"

#include "CoreReviewEngine/PostChangeFileContent.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex {
namespace finding_persistence_tests {

using namespace enginetest;

// Tests write findings as JSON text, so decoding is exercised along with the checks that follow
// it.
RawFinding parse(const std::string& json) { return decodeJsonText<RawFinding>(json); }

// Runs persistFindings as one fixed reviewer on the fixture's review and diff. A test then
// compares what was stored with what the tally recorded.
class FindingPersistenceTest : public ::testing::Test {
 protected:
  // One test compares the full list of "degenerate finding" log lines, so entries left by an
  // earlier test would make it fail.
  void SetUp() override { LogStore::reset(); }

  // Each call makes a new runner and prepares the inputs again. The tally and the stored rows are
  // what carries over, so several calls in one test act as successive batches of a single answer.
  void persist(const std::vector<RawFinding>& findings, DiffReviewRunner::PrecisionGate gate = {},
               const FindingHandles& handles = {}, const CancelToken& token = {}) {
    const auto runner = f.runner(std::move(gate));
    const auto inputs = runner.prepareInputs(f.review, f.diff, f.bookmark);
    runner.persistFindings(findings, tally, "m", std::nullopt, f.review.id, ReviewerID("p", "m"), handles, f.diff, inputs,
                           token);
  }

  RunFixture f;
  DiffReviewRunner::FindingTally tally;
};

// The run's inputs, the anchors built while the post-change content loads, are those built from the
// loaded content afterwards.
TEST_F(FindingPersistenceTest, PreparedInputsAreTheAnchorsOfTheLoadedContent) {
  const auto inputs = f.runner().prepareInputs(f.review, f.diff, f.bookmark);
  // The same content is loaded again, step by step, to compare with what prepareInputs built. The
  // checks on these lines must come before the move below, which gives them away.
  PostChangeLines lines = PostChangeFileContent::load(f.diff, f.review, *f.bookmarks, f.bookmark, *f.git, *f.reader);
  // Two empty loads would be equal too and prove nothing.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(*inputs.fileLines, lines);
  const auto serial = PreparedReviewInputs::prepare(f.diff, f.review, std::move(lines), nullptr);
  EXPECT_EQ(inputs.commentAnchors, serial.commentAnchors);
  // Counts the anchor lines that carry post-change text, so that the equality above cannot pass on
  // anchors that have none.
  std::size_t withText = 0;
  for (const auto& file : inputs.commentAnchors.files) {
    for (const auto& line : file.lines) withText += line.postChangeText ? 1 : 0;
  }
  EXPECT_GT(withText, 0U);
}

TEST_F(FindingPersistenceTest, EmptyBatchChangesNothing) {
  persist({});
  // The shortest length starts at the largest value, so the first body measured is sure to lower
  // it; an empty batch must leave it there.
  EXPECT_EQ(tally.shortestBody, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(tally.persisted.empty());
}

TEST_F(FindingPersistenceTest, AnchoringOutcomes) {
  // Accepted at line 5; relocated from 8 to 13; rejected without target code.
  persist({parse(lineFindingJSON(5, "int v5 = 500;", "stays")), parse(lineFindingJSON(8, "int extra = 13;", "moves")),
           parse(lineFindingJSON(6, "", "no code"))});
  const auto comments = f.storedComments();
  ASSERT_EQ(comments.size(), 2U);
  EXPECT_EQ(comments[0].line, 5);
  EXPECT_EQ(comments[1].line, 13);
  const auto annotations = f.storedOverview().annotations;
  // The accepted finding leaves no annotation. The relocation leaves one beside its comment, and
  // the rejection leaves one in place of a comment.
  ASSERT_EQ(annotations.size(), 2U);
  EXPECT_NE(annotations[0].body.find("outcome: relocated\nreason: relocated_snippet"), std::string::npos);
  EXPECT_NE(annotations[0].body.find("requested_line: 8\nresolved_path: src/app.c\nresolved_line: 13"), std::string::npos);
  EXPECT_NE(annotations[1].body.find("reason: missing_target_code"), std::string::npos);
  ASSERT_EQ(tally.persisted.size(), 2U);
  EXPECT_EQ(tally.persisted[1].raw.line, std::optional<std::int64_t>(13));
  EXPECT_EQ(tally.persisted[1].id, FindingParent::comment(comments[1].id));
}

TEST_F(FindingPersistenceTest, TheGateDropsWithoutTrace) {
  int asked = 0;
  persist({parse(lineFindingJSON(8, "int extra = 13;", "relocated but dropped")), parse(lineFindingJSON(6, "", "rejected")),
           parse(noteFindingJSON("kept", "architectural"))},
          [&](const RawFinding& finding, const Diff&, const CancelToken&) {
            ++asked;
            // Keeps only findings without a line: the relocated finding is dropped and the
            // architectural note passes.
            return !finding.line.has_value();
          });
  EXPECT_EQ(asked, 2);  // a rejected anchor never reaches the gate
  EXPECT_TRUE(f.storedComments().empty());
  const auto annotations = f.storedOverview().annotations;
  ASSERT_EQ(annotations.size(), 2U);  // the rejection's diagnostic and the note; no relocation record
  EXPECT_EQ(annotations[0].title, "comment_anchor");
  EXPECT_EQ(annotations[1].title, "kept");
}

TEST_F(FindingPersistenceTest, ACancelWhileTheGateIsAskedStoresNothingMore) {
  CancelSource run;
  int asked = 0;
  const auto gate = [&](const RawFinding&, const Diff&, const CancelToken& token) {
    ++asked;
    EXPECT_FALSE(token.isCancelled());
    run.cancel();  // the review is cancelled while the gate waits on its model
    EXPECT_TRUE(token.isCancelled()) << "the gate is handed the run's token";
    // The gate says yes, so the first finding would be stored if the token were not checked again
    // after the gate returns.
    return true;
  };
  EXPECT_THROW(persist({parse(noteFindingJSON("first", "architectural")), parse(noteFindingJSON("second", "architectural"))},
                       gate, {}, run.token()),
               CancellationError);
  // The second finding is never put to the gate.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(f.storedOverview().annotations.empty()) << "the answer of a gate cut short counts for nothing";
  EXPECT_TRUE(tally.persisted.empty());
}

TEST_F(FindingPersistenceTest, DemotionArchitecturalKindsAndDegenerateBodies) {
  // Names a path and a line but no severity, which is not enough for a line comment.
  RawFinding pathNoSeverity = parse(noteFindingJSON("No severity", " . ", "bug"));
  pathNoSeverity.path = "src/app.c";
  pathNoSeverity.line = 5;
  // Only "F1" resolves, and it points to an annotation rather than a comment; "F2" below is
  // unknown.
  const FindingHandles handles{{"F1", FindingParent::annotation(ReviewAnnotationID::random())}};
  persist({parse(lineFindingJSON(5, "int v5 = 500;", "unexplained", "Error", "bug", std::nullopt, "   ")),
           pathNoSeverity, parse(noteFindingJSON("agree", "ok", "Agreement", "F1")),
           parse(noteFindingJSON("unknown handle", "ok", "agreement", "F2")),
           parse(noteFindingJSON("tradeoff reply", "ok", "tradeoff", "F1")),
           parse(noteFindingJSON("blank kind", "ab", " note", "F1"))},
          {}, handles);
  EXPECT_TRUE(f.storedComments().empty());
  const auto a = f.storedOverview().annotations;
  ASSERT_EQ(a.size(), 6U);
  EXPECT_EQ(a[0].kind, AnnotationKind::note);
  EXPECT_EQ(a[0].body, "unexplained");
  EXPECT_FALSE(tally.persisted[0].raw.path);
  EXPECT_FALSE(tally.persisted[0].raw.severity);
  EXPECT_EQ(a[1].kind, AnnotationKind::note);
  EXPECT_EQ(a[2].kind, AnnotationKind::agreement);
  EXPECT_EQ(a[2].respondsTo, handles.at("F1"));
  // An agreement whose handle is unknown has nothing to agree with, so it is stored as a plain
  // note without a link.
  EXPECT_EQ(a[3].kind, AnnotationKind::note);
  EXPECT_FALSE(a[3].respondsTo);
  // With a resolved handle, a kind that is not itself a reply becomes a refinement; this holds for
  // "tradeoff" and for " note" with its leading space.
  EXPECT_EQ(a[4].kind, AnnotationKind::refinement);
  EXPECT_EQ(a[5].kind, AnnotationKind::refinement);
  // " . " is degenerate: one character trimmed, three counted in the log; "ab" and "ok" are not.
  EXPECT_TRUE(tally.degenerateSeen);
  EXPECT_EQ(tally.shortestBody, 1);
  std::vector<std::string> lines;
  // The window runs from the epoch to an hour from now, so it takes in whatever was logged under
  // this name since SetUp cleared the store.
  for (const auto& e : LogStore::read("app.quorvex", Timestamp{}, now() + std::chrono::hours(1)))
    if (e.message.rfind("degenerate finding:", 0) == 0) lines.push_back(e.message);
  // The log line gives the kind and line the model sent, bug and 5, although the finding was
  // stored as a note.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "degenerate finding: model=m reviewer=solo kind=bug anchored=false line=5 bodyChars=3"});
}

// Passes each call on to the wrapped repository, except that the append numbered failAt throws
// before anything is written.
class FailingAppends final : public ReviewOverviewRepository {
 public:
  FailingAppends(std::shared_ptr<ReviewOverviewRepository> inner, int failAt) : inner_(std::move(inner)), failAt_(failAt) {}
  void saveSummary(const ReviewSummary& s) override { inner_->saveSummary(s); }
  void replaceAnnotations(const std::vector<ReviewAnnotation>& a, const ReviewID& id) override { inner_->replaceAnnotations(a, id); }
  void appendAnnotation(const ReviewAnnotation& a) override {
    // The count goes up before the comparison, so the first append is number 1. Only that one
    // append fails and later ones would succeed, which is how a batch that carried on after the
    // error would show.
    if (++appends_ == failAt_) throw std::runtime_error("disk full");
    inner_->appendAnnotation(a);
  }
  void deleteOverview(const ReviewID& id) override { inner_->deleteOverview(id); }
  void deleteAnnotations(const std::vector<ReviewAnnotationID>& ids) override { inner_->deleteAnnotations(ids); }
  Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID& id) override { return inner_->observeOverview(id); }

 private:
  std::shared_ptr<ReviewOverviewRepository> inner_;
  int failAt_;
  int appends_ = 0;
};

TEST_F(FindingPersistenceTest, TheFirstFailingWriteStopsTheBatch) {
  // Must be put in place before persist, which asks the fixture for its runner. With the third
  // append failing, a batch that went on would store four notes instead of two.
  f.overview = std::make_shared<FailingAppends>(f.overview, 3);
  std::vector<RawFinding> five;
  for (int i = 1; i <= 5; ++i) five.push_back(parse(noteFindingJSON("n" + std::to_string(i), "body")));
  EXPECT_THROW(persist(five), std::runtime_error);
  // A finding enters the tally only once its write has succeeded, so the third is not in it.
  EXPECT_EQ(tally.persisted.size(), 2U);
  EXPECT_EQ(f.storedOverview().annotations.size(), 2U);
}

// One answer's findings are taken in up to the bound, over any number of batches; the first one past
// it stores one note that says how many were kept, and the rest (a rejected anchor's diagnostic too)
// are left out.
TEST_F(FindingPersistenceTest, AnAnswerKeepsItsFirstFindingsUpToTheBoundAndNotesTheRest) {
  const std::size_t bound = DiffReviewRunner::maxFindingsPerAnswer;
  std::vector<RawFinding> first;
  // Stops one short of the bound: with 2,000 allowed, this batch holds 1,999 and leaves a single
  // place for the next one.
  for (std::size_t i = 1; i < bound; ++i) first.push_back(parse(noteFindingJSON("n" + std::to_string(i), "body")));
  persist(first);
  persist({parse(noteFindingJSON("last kept", "body")), parse(noteFindingJSON("left out", "body")),
           parse(lineFindingJSON(6, "", "rejected, left out"))});
  // This batch starts with the bound already passed; it must neither store its finding nor add a
  // second note.
  persist({parse(noteFindingJSON("left out too", "body"))});
  EXPECT_EQ(tally.persisted.size(), bound);
  const auto annotations = f.storedOverview().annotations;
  // The kept findings plus the one limit note, which the tally does not count.
  ASSERT_EQ(annotations.size(), bound + 1);
  std::size_t notes = 0;
  for (const auto& a : annotations) {
    EXPECT_NE(a.title, "left out");
    EXPECT_NE(a.title, "comment_anchor");
    if (a.title != "finding_limit") continue;
    ++notes;
    EXPECT_EQ(a.kind, AnnotationKind::diagnostic);
    EXPECT_EQ(a.reviewer, std::optional(ReviewerID("p", "m")));
    // The number is spelled out in the expected text, so a change of maxFindingsPerAnswer needs a
    // change here too.
    EXPECT_EQ(a.body, "This answer held more than 2,000 findings. The first 2,000 were kept and the rest were left out.");
  }
  EXPECT_EQ(notes, 1U);
}

}  // namespace
}  // namespace quorvex
