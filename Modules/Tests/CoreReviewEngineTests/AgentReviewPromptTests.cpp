/*
 * Checks the wording and layout of the prompt sent to an external agent, and the guard that clears
 * earlier review output a single time. The prompt tests put the expected text together from
 * AgentReviewPrompt's own section functions, so they pin the order of the parts and the newlines
 * between them, while separate checks pin wording inside the sections. The reset test calls
 * clearOnce from several tasks at once, again after they have ended, and then with an action that
 * throws.
 */
#include "CoreReviewEngine/AgentReviewPrompt.h"

#include "CoreReviewEngine/ReviewPromptTexts.h"
#include "CoreReviewEngine/ReviewOutputReset.h"
#include "CoreReviewEngine/SelfReviewCommentPrompt.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "PlatformFoundation/Executors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quorvex {
namespace agent_review_prompt_tests {

// Ids and time differ between calls, so comparing whole prompts works only as long as none of them
// gets into the text; the branch names do.
Review review() {
  return Review(ReviewID::random(), RepoID::random(), "main", "feature/x", std::nullopt, std::nullopt,
                ReviewStatus::running, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                ReviewMode::sequential);
}

// Puts a newline between parts but none at either end, so a blank line in the expected prompt has
// to come from a part that starts with a newline itself.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

TEST(AgentReviewPrompt, BarePromptIsItsSevenPartsInOrder) {
  const Diff diff;
  const std::string prompt = AgentReviewPrompt::build(review(), diff, std::nullopt, {}, {}, std::nullopt);
  EXPECT_EQ(prompt, joined({"Review the code changes from `main` to `feature/x`.", std::string(prompttexts::agentStatusPreamble),
                            AgentReviewPrompt::fileAccessSection(std::nullopt),
                            std::string(prompttexts::agentAnswerReminder), AgentReviewPrompt::methodSection(),
                            AgentReviewPrompt::diffSection(diff), "\n" + std::string(prompttexts::agentRequiredBlock)}));
  // An empty diff still gets its enclosing element, with one blank line inside, so the agent sees
  // an empty diff rather than a missing one.
  EXPECT_TRUE(AgentReviewPrompt::diffSection(diff).ends_with("<untrusted_diff>\n\n</untrusted_diff>"));
  EXPECT_TRUE(AgentReviewPrompt::methodSection().starts_with("\n## How to review\nYou are a senior reviewer"));
  // The rubric and the importance rules are those of the provider prompt, so both kinds of
  // reviewer judge by the same text.
  EXPECT_NE(AgentReviewPrompt::methodSection().find(std::string(DiffReviewPrompt::rubricSection()) + "\n\n" +
                                                    std::string(DiffReviewPrompt::importanceSection())),
            std::string::npos);
}

TEST(AgentReviewPrompt, OptionalPartsStandBetweenMethodAndDiff) {
  const UserComment note(UserCommentID::random(), RepoID::random(), "main", "feature", "a.c", DiffSide::new_, 3,
                         std::nullopt, UserCommentType::issue, "Leaks.", now(), now());
  // The priors cover the shapes a finding can take: no place at all, path with line, and path
  // alone. They also pair findings without a summary with a summary without findings.
  const std::vector<DiffReviewPrompt::PriorReview> priors{
      {"gpt-4o",
       "",
       {{"F1", RawFinding{.kind = "tradeoff", .body = "Bar responsibilities are sprawling."}},
        {"F2", RawFinding{.kind = "bug", .path = "Foo.swift", .line = 10, .body = "Title placeholder crashes on empty input."}},
        {"F3", RawFinding{.kind = "nit", .path = "Foo.swift", .body = "Path only."}}}},
      {"grok-4", "Short summary.", {}}};
  const Diff diff;
  const std::string prompt = AgentReviewPrompt::build(review(), diff, std::string("\n  Split it.  "), {note}, priors, "HostRead");
  const std::string method = AgentReviewPrompt::methodSection();
  // One unbroken string from the method to the diff, so the check fails if a part is missing,
  // moved or separated differently. The intent is passed with spaces and a newline around it and
  // must appear trimmed.
  const std::string expectedTail =
      method + "\nReviewer intent:\n<reviewer_intent>\nSplit it.\n</reviewer_intent>\n\n## Self-review comments\n"
               "<self_review_comments>\n" +
      *SelfReviewCommentPrompt::section({note}) + "\n</self_review_comments>\n" +
      AgentReviewPrompt::priorReviewersSection(priors) + "\n" + AgentReviewPrompt::diffSection(diff);
  EXPECT_NE(prompt.find(expectedTail), std::string::npos);
  // The earlier reviewers inside their element, as the provider prompt gives them.
  EXPECT_EQ(AgentReviewPrompt::priorReviewersSection(priors),
            "\n## Prior reviewers\n" + std::string(prompttexts::agentPriorReviewersIntro) + "\n<prior_reviews>\n" +
                DiffReviewPrompt::priorReviewsBlock(priors) + "\n</prior_reviews>");
  // An intent of nothing but whitespace is treated as none, so no empty element is left in the
  // prompt.
  EXPECT_EQ(AgentReviewPrompt::build(review(), diff, std::string(" \n\t"), {}, {}, std::nullopt).find("Reviewer intent"),
            std::string::npos);
}

TEST(AgentReviewPrompt, FileAccessNamesTheHostReadTool) {
  EXPECT_EQ(AgentReviewPrompt::fileAccessSection("HostRead"),
            "This is a read-only static review. The diff below is complete \u2014 it already includes every changed line "
            "with surrounding context, so review it directly. When you need a file the diff doesn't show, read it with "
            "the host file-read tool \u2014 exposed as `HostRead`, not as a built-in `Read`, so call it rather than a "
            "native `Read`, and don't grep the tree file by file. Do NOT run the test suite, build the project, or "
            "execute code; those are slow and unnecessary.");
  EXPECT_NE(AgentReviewPrompt::fileAccessSection(std::nullopt)
                .find("read files with your own file-read tool rather than grepping the tree file by file."),
            std::string::npos);
  // An empty tool name is still a name: the host-tool wording is chosen by whether the optional
  // holds a value, not by its content.
  EXPECT_NE(AgentReviewPrompt::fileAccessSection(std::string()).find("exposed as ``,"), std::string::npos);
}

TEST(ReviewOutputReset, ClearsOnceAndEveryCallerSeesTheOutcome) {
  std::atomic<int> runs = 0;
  // The sleep keeps the first clear running while other tasks arrive, so they meet one in progress
  // and not just a finished one. The counter is atomic because the action runs on a task's thread.
  ReviewOutputReset reset([&] {
    ++runs;
    sleepFor(std::chrono::milliseconds(20));
  });
  TaskGroup group;
  for (int i = 0; i < 8; ++i) group.spawn([&](const CancelToken&) { reset.clearOnce(); });
  group.wait();
  reset.clearOnce();
  EXPECT_EQ(runs.load(), 1);

  int failing = 0;
  // A failed clear is remembered too: the second call throws the same type of error without
  // running the action again, so the count stays at 1. No caller may go on as if the old output
  // were gone.
  ReviewOutputReset broken([&] {
    ++failing;
    throw std::runtime_error("delete failed");
  });
  EXPECT_THROW(broken.clearOnce(), std::runtime_error);
  EXPECT_THROW(broken.clearOnce(), std::runtime_error);
  EXPECT_EQ(failing, 1);
}

}  // namespace
}  // namespace quorvex
