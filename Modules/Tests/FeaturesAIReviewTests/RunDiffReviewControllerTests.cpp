// The run controller on the main thread over the real review engine, the live provider factory against
// the scripted model server and a review database: single passes, sequential and parallel panels, tool
// rounds, failing reviewers, resolution failures and cancellation.
#include "RunControllerFixture.h"

#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace quorvex::testing {
namespace run_diff_review_controller_tests {

using Status = RunDiffReviewStatus;
using ::testing::HasSubstr;

const char* const kUnauthorized = "Unauthorized \u2014 check your API key.";

ModelTurn answer(const std::string& title) {
  return [title] { return textAnswer(reviewEnvelope(title)); };
}
ModelTurn refuse() {
  return [] { return ScriptedResponse::json(401, "{\"error\":{\"message\":\"bad key\"}}"); };
}
ModelTurn stall() {
  return [] {
    ScriptedResponse response = ScriptedResponse::sse({});
    response.ending = ScriptedResponse::Ending::stall;
    return response;
  };
}

// The providers of `inner`, whose requests for the `held` model are sent only once every one of
// `models` has asked: a reviewer asks after it has shown that it started, so the held model's answer
// reaches none of them before their start, however late their threads are. The hold is on the
// reviewer's own thread, before its request goes out.
class HoldingProviders final : public ProviderFactory {
 public:
  HoldingProviders(std::shared_ptr<const ProviderFactory> inner, std::string held, std::size_t models)
      : inner_(std::move(inner)), asked_(std::make_shared<Asked>(std::move(held), models)) {}

  [[nodiscard]] std::shared_ptr<Provider> makeProvider(std::string_view id, const std::string& apiKey,
                                                       const std::optional<std::string>& baseURL) const override {
    auto provider = inner_->makeProvider(id, apiKey, baseURL);
    return provider ? std::make_shared<Holding>(std::move(provider), asked_) : nullptr;
  }

 private:
  struct Asked {
    Asked(std::string heldModel, std::size_t modelCount) : held(std::move(heldModel)), models(modelCount) {}
    const std::string held;
    const std::size_t models;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> asked;
  };
  class Holding final : public Provider {
   public:
    Holding(std::shared_ptr<Provider> inner, std::shared_ptr<Asked> asked)
        : inner_(std::move(inner)), asked_(std::move(asked)) {}
    [[nodiscard]] std::string_view id() const noexcept override { return inner_->id(); }
    [[nodiscard]] std::string displayName() const override { return inner_->displayName(); }
    [[nodiscard]] std::vector<ModelInfo> listModels(const CancelToken& token) const override {
      return inner_->listModels(token);
    }
    [[nodiscard]] ChatStream stream(const ChatRequest& request) const override {
      {
        std::unique_lock lock(asked_->mutex);
        asked_->asked.insert(request.model);
        asked_->changed.notify_all();
        if (request.model == asked_->held) {
          EXPECT_TRUE(asked_->changed.wait_for(lock, std::chrono::seconds(30),
                                               [&] { return asked_->asked.size() >= asked_->models; }))
              << "a reviewer never asked";
        }
      }
      return inner_->stream(request);
    }

   private:
    std::shared_ptr<Provider> inner_;
    std::shared_ptr<Asked> asked_;
  };

  std::shared_ptr<const ProviderFactory> inner_;
  std::shared_ptr<Asked> asked_;
};

class RunDiffReviewControllerTest : public ::testing::Test, protected RunControllerFixture {
 protected:
  std::unique_ptr<RunDiffReviewController> controller(std::vector<Reviewer> reviewers, ReviewMode mode,
                                                      const std::vector<std::string>& models) {
    return controller(dependencies(std::move(reviewers), mode, models));
  }
  std::unique_ptr<RunDiffReviewController> controller(RunDiffReviewController::Dependencies deps) {
    auto made = std::make_unique<RunDiffReviewController>(std::move(deps), mainQueue);
    QObject::connect(made.get(), &RunDiffReviewController::changed, [this, c = made.get()] {
      if (statuses.empty() || !(statuses.back() == c->status())) statuses.push_back(c->status());
    });
    return made;
  }
  /// Waits until the activity's batches have been applied.
  static bool activitySettled(RunDiffReviewController& run) {
    return QTest::qWaitFor([&] { return run.activity().pendingCount() == 0; }, 30000);
  }
  static std::vector<std::string> groupIdentities(RunDiffReviewController& run) {
    std::vector<std::string> out;
    for (const auto& group : run.activity().groups()) out.push_back(group.identity());
    return out;
  }

  std::vector<Status> statuses;
};

TEST_F(RunDiffReviewControllerTest, AnEmptyRosterRunsTheFirstProviderWithTheDefaultModel) {
  script("solo-model", {answer("Solo finding")});
  auto run = controller({}, ReviewMode::sequential, {"solo-model"});
  ASSERT_TRUE(runToEnd(*run, diff));

  EXPECT_EQ(run->status(), Status::done());
  EXPECT_EQ(statuses, (std::vector<Status>{Status::streaming(), Status::done()}));
  EXPECT_TRUE(run->reviewerOutcomes().empty());
  EXPECT_FALSE(run->isPartialSuccess());
  EXPECT_EQ(requestsFor("solo-model").size(), 1u);
  EXPECT_EQ(storedReview().status, ReviewStatus::completed);
  ASSERT_EQ(storedComments().size(), 1u);
  EXPECT_EQ(storedComments()[0].title, "Solo finding");
}

TEST_F(RunDiffReviewControllerTest, TheReviewersSeeTheSelfReviewNotesOnTheDiffsFilesOnly) {
  auto notes = std::make_shared<UserCommentsRepositoryLive>(database);
  const auto note = [&](std::string path, std::string body) {
    notes->insert(UserComment(UserCommentID::random(), review.repoId, review.branchBase, review.branchHead,
                              std::move(path), DiffSide::new_, 5, std::nullopt, UserCommentType::note, std::move(body),
                              now(), now()));
  };
  note("src/app.c", "Is five hundred intended here?");
  note("docs/elsewhere.md", "A note on a file outside the diff");
  script("m1", {answer("With notes")});
  auto deps = dependencies({scriptedReviewer("m1")}, ReviewMode::sequential, {"m1"});
  deps.userCommentsRepo = notes;
  RunDiffReviewController run(std::move(deps), mainQueue);
  ASSERT_TRUE(runToEnd(run, diff));

  EXPECT_EQ(run.status(), Status::done());
  ASSERT_EQ(requestsFor("m1").size(), 1u);
  EXPECT_THAT(requestsFor("m1")[0], HasSubstr("Is five hundred intended here?"));
  EXPECT_THAT(requestsFor("m1")[0], ::testing::Not(HasSubstr("A note on a file outside the diff")));
}

struct PanelCase {
  std::string name;
  ReviewMode mode;
  /// Which of the three reviewers is refused by the server; none: all answer.
  std::optional<int> refused;
  Status status;
  std::vector<ReviewerOutcome> outcomes;
  bool partial;
  ReviewStatus stored;
};

class PanelRunTest : public RunDiffReviewControllerTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelRunTest, EndsInTheStatusAndOutcomesOfItsReviewers) {
  const PanelCase& c = GetParam();
  const std::vector<std::string> models{"m1", "m2", "m3"};
  for (int i = 0; i < 3; ++i) script(models[i], {c.refused == i ? refuse() : answer("Finding " + models[i])});
  auto deps = dependencies({scriptedReviewer("m1"), scriptedReviewer("m2"), scriptedReviewer("m3")}, c.mode, models);
  // In parallel the refusal cancels the others: it is asked for once they have all started.
  if (c.mode == ReviewMode::parallel && c.refused) {
    deps.providers = std::make_shared<HoldingProviders>(deps.providers, models[*c.refused], models.size());
  }
  auto run = controller(std::move(deps));
  ASSERT_TRUE(runToEnd(*run, diff));

  EXPECT_EQ(run->status(), c.status);
  EXPECT_EQ(run->reviewerOutcomes(), c.outcomes);
  EXPECT_EQ(run->isPartialSuccess(), c.partial);
  EXPECT_FALSE(run->currentReviewerIndex());
  EXPECT_EQ(storedReview().status, c.stored);
  // Every reviewer that started is shown in the feed under its own group.
  ASSERT_TRUE(activitySettled(*run));
  std::vector<std::string> expectedGroups;
  const int started = c.mode == ReviewMode::sequential && c.refused ? *c.refused + 1 : 3;
  for (int i = 0; i < started; ++i) expectedGroups.push_back(std::string(providerId) + "/" + models[i]);
  std::vector<std::string> groups = groupIdentities(*run);
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, expectedGroups);
  if (c.mode == ReviewMode::sequential) {
    EXPECT_EQ(run->lastActiveReviewerIndex(), started - 1);
    // Each reviewer reported at work in turn.
    std::vector<Status> streaming;
    for (const Status& s : statuses) {
      if (s.which == Status::Case::streaming) streaming.push_back(s);
    }
    std::vector<Status> expected{Status::streaming()};
    for (int i = 0; i < started; ++i) expected.push_back(Status::streaming(i));
    EXPECT_EQ(streaming, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PanelRunTest,
    ::testing::Values(
        PanelCase{"SequentialSucceeds", ReviewMode::sequential, std::nullopt, Status::done(),
                  {ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded()}, false,
                  ReviewStatus::completed},
        PanelCase{"ParallelSucceeds", ReviewMode::parallel, std::nullopt, Status::done(),
                  {ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded(), ReviewerOutcome::succeeded()}, false,
                  ReviewStatus::completed},
        PanelCase{"SequentialFailsAtTheSecond", ReviewMode::sequential, 1, Status::failed(kUnauthorized),
                  {ReviewerOutcome::succeeded(), ReviewerOutcome::failed(kUnauthorized), ReviewerOutcome::cancelled()},
                  true, ReviewStatus::failed},
        PanelCase{"SequentialFailsAtTheFirst", ReviewMode::sequential, 0, Status::failed(kUnauthorized),
                  {ReviewerOutcome::failed(kUnauthorized), ReviewerOutcome::cancelled(), ReviewerOutcome::cancelled()},
                  false, ReviewStatus::failed},
        PanelCase{"ParallelFailsAtTheSecond", ReviewMode::parallel, 1, Status::failed(std::string("m2 failed: ") + kUnauthorized), {},
                  false, ReviewStatus::failed}),
    [](const auto& info) { return info.param.name; });

// What a run ended with is stored with the review, so the screen shows the same reason after a
// restart: the provider's own message, or the answer that could not be read.
struct StoredReasonCase {
  std::string name;
  std::vector<std::string> models;
  ReviewMode mode;
  /// Per model: the server's answer.
  std::vector<ModelTurn> turns;
  std::string message;
  std::vector<ReviewerOutcome> outcomes;
};

class StoredReasonTest : public RunDiffReviewControllerTest, public ::testing::WithParamInterface<StoredReasonCase> {};

TEST_P(StoredReasonTest, TheRunsSentenceIsStoredWithTheReview) {
  const auto& c = GetParam();
  std::vector<Reviewer> roster;
  for (std::size_t i = 0; i < c.models.size(); ++i) {
    script(c.models[i], {c.turns[i]});
    if (c.mode == ReviewMode::parallel || c.models.size() > 1) roster.push_back(scriptedReviewer(c.models[i]));
  }
  auto run = controller(roster, c.mode, c.models);
  ASSERT_TRUE(runToEnd(*run, diff));
  EXPECT_EQ(run->status(), Status::failed(c.message));
  EXPECT_EQ(run->reviewerOutcomes(), c.outcomes);
  const Review stored = storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, std::optional<std::string>(c.message));
}

ModelTurn prose() {
  return [] { return textAnswer("I looked at the change and it all seems fine to me."); };
}
ModelTurn serverError() {
  return [] { return ScriptedResponse::json(500, R"({"error": {"message": "Upstream model crashed"}})"); };
}
ModelTurn refusal(int status, std::string body) {
  return [status, body] { return ScriptedResponse::json(status, body); };
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, StoredReasonTest,
    ::testing::Values(
        StoredReasonCase{"SingleProse", {"m1"}, ReviewMode::sequential, {prose()},
                         "The answer of [First] m1 could not be read, so this review has no verdict. Re-run the "
                         "review, or choose another model.",
                         {}},
        // Reproduction: these read "Unauthorized — check your API key." and "Rate limited.".
        StoredReasonCase{"OpenAIRegion", {"m1"}, ReviewMode::sequential,
                         {refusal(403, R"({"error":{"code":"unsupported_country_region_territory","message":)"
                                       R"("Country, region, or territory not supported","param":null,)"
                                       R"("type":"request_forbidden"}})")},
                         "The provider does not serve requests from this country or region (\u201CCountry, region, "
                         "or territory not supported\u201D). Choose another provider.",
                         {}},
        StoredReasonCase{"OpenRouterModeration", {"m1"}, ReviewMode::sequential,
                         {refusal(403, R"({"error":{"code":403,"message":"Your chosen model requires moderation )"
                                       R"(and your input was flagged","metadata":{"reasons":["harassment"],)"
                                       R"("flagged_input":"...","provider_name":"OpenAI","model_slug":"m1"}}})")},
                         "The provider\u2019s moderation refused this review (\u201CYour chosen model requires "
                         "moderation and your input was flagged\u201D). Choose another model or provider.",
                         {}},
        StoredReasonCase{"OpenAIInsufficientQuota", {"m1"}, ReviewMode::sequential,
                         {refusal(429, R"({"error":{"message":"You exceeded your current quota, please check your )"
                                       R"(plan and billing details.","type":"insufficient_quota","param":null,)"
                                       R"("code":"insufficient_quota"}})")},
                         "The provider says this account is out of credit or over its quota (\u201CYou exceeded "
                         "your current quota, please check your plan and billing details\u201D). Add credit or raise "
                         "the quota with the provider, then try again.",
                         {}},
        // Reproduction: OpenRouter's documented error inside a streamed answer read "Provider server error 200".
        StoredReasonCase{"OpenRouterMidStreamError", {"m1"}, ReviewMode::sequential,
                         {[] {
                           return ScriptedResponse::sse(
                               {"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"{\\\"title\\\"\"}}]}\n\n",
                                "data: {\"id\":\"cmpl-abc123\",\"object\":\"chat.completion.chunk\",\"provider\":"
                                "\"openai\",\"error\":{\"code\":\"server_error\",\"message\":\"Provider disconnected "
                                "unexpectedly\"},\"choices\":[{\"index\":0,\"delta\":{\"content\":\"\"},"
                                "\"finish_reason\":\"error\"}]}\n\n"});
                         }},
                         "The provider failed in the middle of its answer (\u201CProvider disconnected "
                         "unexpectedly\u201D). Try the review again.",
                         {}},
        // Reproduction: these read "could not be read" and "gave no answer".
        StoredReasonCase{"OpenAIRefusal", {"m1"}, ReviewMode::sequential,
                         {[] {
                           return ScriptedResponse::sse(
                               {"data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":null,"
                                "\"refusal\":\"\"},\"finish_reason\":null}]}\n\n",
                                "data: {\"choices\":[{\"index\":0,\"delta\":{\"refusal\":\"I\u2019m sorry, \"},"
                                "\"finish_reason\":null}]}\n\n",
                                "data: {\"choices\":[{\"index\":0,\"delta\":{\"refusal\":\"I can\u2019t help with that.\"},"
                                "\"finish_reason\":null}]}\n\n",
                                "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n",
                                "data: [DONE]\n\n"});
                         }},
                         "The model or its provider refused to answer this review (\u201CI\u2019m sorry, I can\u2019t "
                         "help with that\u201D). Choose another model or provider.",
                         {}},
        StoredReasonCase{"AzureContentFilter", {"m1"}, ReviewMode::sequential,
                         {[] {
                           return ScriptedResponse::sse(
                               {"data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"content_filter\","
                                "\"content_filter_results\":{\"hate\":{\"filtered\":true,\"severity\":\"high\"}}}]}\n\n",
                                "data: [DONE]\n\n"});
                         }},
                         "The model or its provider refused to answer this review. Choose another model or provider.",
                         {}},
        StoredReasonCase{"ServerErrorInAPanel", {"m1", "m2"}, ReviewMode::sequential, {serverError(), answer("Never")},
                         "Provider server error 500: Upstream model crashed",
                         {ReviewerOutcome::failed("Provider server error 500: Upstream model crashed"),
                          ReviewerOutcome::cancelled()}},
        StoredReasonCase{"OneProseReviewerOfAParallelPanel", {"m1", "m2", "m3"}, ReviewMode::parallel,
                         {answer("First"), prose(), answer("Third")},
                         "The answer of [First] m2 could not be read; the other reviewers\u2019 findings are kept. "
                         "Re-run the review, or choose another reviewer.",
                         {ReviewerOutcome::succeeded(),
                          ReviewerOutcome::failed("The answer of [First] m2 could not be read; the other "
                                                  "reviewers\u2019 findings are kept. Re-run the review, or choose "
                                                  "another reviewer."),
                          ReviewerOutcome::succeeded()}}),
    [](const auto& info) { return info.param.name; });

// Reproduction: every review through LM Studio failed, as it refuses the JSON response format.
TEST_F(RunDiffReviewControllerTest, AnLMStudioServerRefusingTheResponseFormatIsAskedAgainWithoutIt) {
  script("m1", {refusal(400, R"({"error":"'response_format.type' must be 'json_schema' or 'text'"})"), answer("Kept")});
  auto run = controller({}, ReviewMode::sequential, {"m1"});
  ASSERT_TRUE(runToEnd(*run, diff));
  EXPECT_EQ(storedReview().status, ReviewStatus::completed) << storedReview().failureMessage.value_or("");
  const auto sent = requestsFor("m1");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_TRUE(parseJson(sent[0]).contains("response_format"));
  EXPECT_FALSE(parseJson(sent[1]).contains("response_format"));
}

// Answers in the shapes real servers send, through the scripted model server: each run ends in the
// review the model gave (its one finding, titled "Final"), never a draft before it, or in a failure
// whose sentence holds the server's own words.
struct WireShapeCase {
  std::string name;
  ModelTurn turn;
  /// A text of the failure's sentence; none: the run completes with the review.
  std::optional<std::string> failure;
};

class WireShapeRunTest : public RunDiffReviewControllerTest, public ::testing::WithParamInterface<WireShapeCase> {};

TEST_P(WireShapeRunTest, EndsInTheReviewGivenOrTheServersSentence) {
  script("m1", {GetParam().turn});
  auto run = controller({scriptedReviewer("m1")}, ReviewMode::sequential, {"m1"});
  ASSERT_TRUE(runToEnd(*run, diff));
  const Review stored = storedReview();
  if (GetParam().failure) {
    EXPECT_EQ(stored.status, ReviewStatus::failed);
    EXPECT_THAT(stored.failureMessage.value_or(""), HasSubstr(*GetParam().failure));
    EXPECT_THAT(stored.failureMessage.value_or(""), ::testing::Not(HasSubstr("Network")));
    return;
  }
  EXPECT_EQ(run->status(), Status::done());
  EXPECT_EQ(stored.status, ReviewStatus::completed) << stored.failureMessage.value_or("");
  const auto comments = storedComments();
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].title, "Final");
}

std::string sseEvent(const Json& payload) { return "data: " + writeJson(payload) + "\n\n"; }

ScriptedResponse magistralAnswer(const std::string& text) {
  Json thinking = Json::parse(R"({"choices":[{"delta":{"content":[{"type":"thinking","thinking":[{"type":"text","text":"Let me look at line 5."}]}]}}]})");
  Json answerPart = Json::parse(R"({"choices":[{"delta":{"content":[{"type":"text","text":""}]}}]})");
  answerPart["choices"][0]["delta"]["content"][0]["text"] = text;
  return ScriptedResponse::sse({sseEvent(thinking), sseEvent(answerPart),
                                "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n", "data: [DONE]\n\n"});
}

ScriptedResponse wholeCompletion(const std::string& text) {
  Json completion = Json::parse(R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}]})");
  completion["choices"][0]["message"]["content"] = text;
  return ScriptedResponse::json(200, writeJson(completion));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WireShapeRunTest,
    ::testing::Values(
        WireShapeCase{"vLLMDeepSeekR1WithoutReasoningParser",
                      [] { return textAnswer("A first answer:\n" + reviewEnvelope("Draft") + "\nNo.\n</think>\n\n" + reviewEnvelope("Final")); },
                      std::nullopt},
        WireShapeCase{"LlamaCppReasoningFormatNone",
                      [] { return textAnswer("<think>\n" + reviewEnvelope("Draft") + "\n</think>\n" + reviewEnvelope("Final")); },
                      std::nullopt},
        WireShapeCase{"ServerIgnoringStreamTrue", [] { return wholeCompletion(reviewEnvelope("Final")); }, std::nullopt},
        WireShapeCase{"Magistral", [] { return magistralAnswer(reviewEnvelope("Final")); }, std::nullopt},
        WireShapeCase{"LMStudioUnexpectedEndpoint",
                      [] {
                        return ScriptedResponse::json(200, R"J({"error":"Unexpected endpoint or method. (POST /v1/chat/completions)"})J");
                      },
                      std::string("Unexpected endpoint or method. (POST /v1/chat/completions)")},
        WireShapeCase{"LiteLLMErrorObject",
                      [] {
                        return ScriptedResponse::json(
                            200, R"({"error":{"message":"litellm.BadRequestError: model m1 is not mapped","type":"invalid_request_error","param":null,"code":"400"}})");
                      },
                      std::string("litellm.BadRequestError: model m1 is not mapped")}),
    [](const auto& info) { return info.param.name; });

TEST_F(RunDiffReviewControllerTest, AReviewerUsesToolRoundsAndTheFeedShowsTheToolCall) {
  script("m1", {[] { return toolCallAnswer("call-1", "read_file", R"({"path":"src/app.c","start_line":1})"); },
                answer("After reading")});
  auto run = controller({scriptedReviewer("m1")}, ReviewMode::sequential, {"m1"});
  ASSERT_TRUE(runToEnd(*run, diff));

  EXPECT_EQ(run->status(), Status::done());
  const std::vector<std::string> requests = requestsFor("m1");
  ASSERT_EQ(requests.size(), 2u);
  // The second turn carries the tool's answer: the file's text.
  EXPECT_THAT(requests[1], HasSubstr("call-1"));
  EXPECT_THAT(requests[1], HasSubstr("int v5 = 500;"));
  ASSERT_EQ(storedComments().size(), 1u);
  EXPECT_EQ(storedComments()[0].title, "After reading");
  ASSERT_TRUE(activitySettled(*run));
  ASSERT_EQ(run->activity().groups().size(), 1u);
  const auto& nodes = run->activity().groups()[0].nodes;
  EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                          [](const ReviewActivityNode& n) { return n.kind == ReviewActivityNode::Kind::tool; }));
}

// Reproduction: tool calls ended with finish_reason "stop" (older Ollama) were dropped and the pass
// asked again without tools.
TEST_F(RunDiffReviewControllerTest, AnOllamaToolCallEndingWithStopIsCarriedOut) {
  script("m1", {[] {
                  return ScriptedResponse::sse(
                      {"data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"model\":\"m1\","
                       "\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\",\"tool_calls\":"
                       "[{\"id\":\"call_7\",\"type\":\"function\",\"function\":{\"name\":\"read_file\",\"arguments\":"
                       "\"{\\\"path\\\":\\\"src/app.c\\\",\\\"start_line\\\":1}\"}}]},\"finish_reason\":null}]}\n\n",
                       "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"model\":\"m1\","
                       "\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"\"},"
                       "\"finish_reason\":\"stop\"}]}\n\n",
                       "data: [DONE]\n\n"});
                },
                answer("After reading")});
  auto run = controller({scriptedReviewer("m1")}, ReviewMode::sequential, {"m1"});
  ASSERT_TRUE(runToEnd(*run, diff));
  EXPECT_EQ(run->status(), Status::done());
  const std::vector<std::string> requests = requestsFor("m1");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1], HasSubstr("call_7"));
  EXPECT_THAT(requests[1], HasSubstr("int v5 = 500;")) << "the second turn carries the file the tool read";
  EXPECT_TRUE(parseJson(requests[1]).contains("tools")) << "tools are still offered: the call was no answer";
}

struct ResolutionCase {
  std::string name;
  std::vector<Reviewer> reviewers;
  bool emptyCatalog = false;
  bool storeKey = true;
  std::string message;
};

class ResolutionFailureTest : public RunDiffReviewControllerTest,
                              public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(ResolutionFailureTest, FailsBeforeAnyReviewerRunsAndLeavesTheReviewAlone) {
  const ResolutionCase& c = GetParam();
  auto deps = dependencies(c.reviewers, ReviewMode::sequential, {"m1"});
  if (c.emptyCatalog) deps.providerCatalog.clear();
  if (!c.storeKey) keychain->deleteData(bundleID, providerId);
  RunDiffReviewController run(std::move(deps), mainQueue);
  ASSERT_TRUE(runToEnd(run, diff));

  EXPECT_EQ(run.status(), Status::failed(c.message));
  EXPECT_TRUE(run.reviewerOutcomes().empty());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(storedReview().status, ReviewStatus::pending);
}

INSTANTIATE_TEST_SUITE_P(
    Resolution, ResolutionFailureTest,
    ::testing::Values(
        ResolutionCase{"NoRosterNoCatalogue", {}, true, true, "Unknown provider \u201Cdefault\u201D."},
        ResolutionCase{"SinglePassWithoutKey", {}, false, false,
                       "No First API key configured. Set one in Settings \u2192 API Providers."},
        ResolutionCase{"PanelWithoutKey", {scriptedReviewer("m1")}, false, false,
                       "No First API key configured. Set one in Settings \u2192 API Providers."},
        ResolutionCase{"UnknownProvider", {Reviewer("openai-compatible.zzz", "m", VendorID::unknown())}, false, true,
                       "Unknown provider \u201Copenai-compatible.zzz\u201D."},
        ResolutionCase{"AgentWithoutFactory",
                       {scriptedReviewer("m1"), Reviewer("acp", "claude", VendorID::unknown())},
                       false,
                       true,
                       "Agent \u201C" "acp/claude" "\u201D isn\u2019t available for this review: external agents need the repository\u2019s folder on this "
                       "computer. Reopen the repository and start the review again."}),
    [](const auto& info) { return info.param.name; });

TEST_F(RunDiffReviewControllerTest, InASequentialPanelAReviewerWhosePassEndedIsShownFinished) {
  script("m1", {answer("First")});
  script("m2", {stall()});
  auto run = controller({scriptedReviewer("m1"), scriptedReviewer("m2")}, ReviewMode::sequential, {"m1", "m2"});
  bool ended = false;
  run->start(diff, std::nullopt, [&] { ended = true; });
  const std::string first = std::string(providerId) + "/m1";
  const std::string second = std::string(providerId) + "/m2";
  ASSERT_TRUE(QTest::qWaitFor([&] { return groupIdentities(*run) == std::vector{first, second}; }, 30000));
  ASSERT_TRUE(activitySettled(*run));

  // The second reviewer is still streaming; the first one's ended pass counts as finished, not queued.
  const auto& groups = run->activity().groups();
  EXPECT_EQ(run->activity().phase(groups[0]), ReviewActivityPhase::finished);
  EXPECT_EQ(run->activity().phase(groups[1]), ReviewActivityPhase::running);
  EXPECT_EQ(run->activity().activeReviewerKey(), second);

  run->cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
}

TEST_F(RunDiffReviewControllerTest, CancelStopsAtOnceAndStoresTheReviewCancelledKeepingItsFindings) {
  script("m1", {answer("Kept finding")});
  script("m2", {stall()});
  auto run = controller({scriptedReviewer("m1"), scriptedReviewer("m2")}, ReviewMode::sequential, {"m1", "m2"});
  bool ended = false;
  run->start(diff, std::nullopt, [&] { ended = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return run->currentReviewerIndex() == 1 && !requestsFor("m2").empty(); }, 30000));

  run->cancel();
  EXPECT_EQ(run->status(), Status::idle());
  EXPECT_FALSE(run->hasTask());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));

  // The engine's cancellation keeps the status idle and leaves no outcomes.
  EXPECT_EQ(run->status(), Status::idle());
  EXPECT_TRUE(run->reviewerOutcomes().empty());
  const Review stored = storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::cancelled);
  EXPECT_EQ(stored.failureMessage, std::nullopt);
  EXPECT_TRUE(stored.finishedAt.has_value());
  ASSERT_EQ(storedComments().size(), 1u);
  EXPECT_EQ(storedComments()[0].title, "Kept finding");

  // A new start runs the whole review again.
  script("m2", {answer("Second try")});
  ASSERT_TRUE(runToEnd(*run, diff));
  EXPECT_EQ(run->status(), Status::done());
  EXPECT_EQ(storedReview().status, ReviewStatus::completed);
}

TEST_F(RunDiffReviewControllerTest, AStartWhileStreamingIsIgnoredAndASupersededRunWritesNothing) {
  script("m1", {stall(), answer("Second run")});
  auto run = controller({scriptedReviewer("m1")}, ReviewMode::sequential, {"m1"});
  bool firstEnded = false;
  run->start(diff, std::nullopt, [&] { firstEnded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsFor("m1").empty(); }, 30000));
  const auto firstRun = run->currentRunID();
  run->start(diff, std::nullopt);
  EXPECT_EQ(run->currentRunID(), firstRun);

  run->cancel();
  bool secondEnded = false;
  run->start(diff, std::nullopt, [&] { secondEnded = true; });
  EXPECT_NE(run->currentRunID(), firstRun);
  EXPECT_TRUE(run->isStreaming());
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded; }, 30000));
  // The first run's cancellation does not reach the second run's state.
  EXPECT_TRUE(run->isStreaming() || run->status() == Status::done());
  ASSERT_TRUE(QTest::qWaitFor([&] { return secondEnded; }, 30000));
  EXPECT_EQ(run->status(), Status::done());
  EXPECT_EQ(run->reviewerOutcomes(), std::vector<ReviewerOutcome>{ReviewerOutcome::succeeded()});
}

TEST_F(RunDiffReviewControllerTest, DestroyingTheControllerCancelsItsRun) {
  script("m1", {stall()});
  {
    auto run = controller({scriptedReviewer("m1")}, ReviewMode::sequential, {"m1"});
    run->start(diff, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsFor("m1").empty(); }, 30000));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedReview().status == ReviewStatus::cancelled; }, 30000));
  EXPECT_EQ(storedReview().failureMessage, std::nullopt);
}

TEST(RunDiffReviewControllerRules, ContextWindowComesFromTheReviewersProviderOrTheFirst) {
  const std::vector<ProviderDescriptor> catalog{
      ProviderDescriptor{ProviderID("a"), "A", "a", {ModelInfo{"m", "m", 1000, false}}, std::nullopt},
      ProviderDescriptor{ProviderID("b"), "B", "b", {ModelInfo{"m", "m", 2000, false}, ModelInfo{"n", "n", std::nullopt, false}},
                         std::nullopt}};
  EXPECT_EQ(RunDiffReviewController::contextWindow(catalog, "m", std::nullopt), 1000);
  EXPECT_EQ(RunDiffReviewController::contextWindow(catalog, "m", Reviewer("b", "m", VendorID::unknown())), 2000);
  EXPECT_EQ(RunDiffReviewController::contextWindow(catalog, "n", Reviewer("b", "n", VendorID::unknown())), std::nullopt);
  EXPECT_EQ(RunDiffReviewController::contextWindow(catalog, "x", std::nullopt), std::nullopt);
  EXPECT_EQ(RunDiffReviewController::contextWindow(catalog, "m", Reviewer("c", "m", VendorID::unknown())), std::nullopt);
  EXPECT_EQ(RunDiffReviewController::contextWindow({}, "m", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quorvex::testing
