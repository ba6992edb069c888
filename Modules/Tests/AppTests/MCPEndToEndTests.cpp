// The MCP server as a coding assistant meets it: the application's composition (real stores on a
// SQLite file, a real git repository, the keyring, the live provider factory against the scripted model
// server) serves the official MCP SDK client, which starts the installed "quorvex-mcp" launcher and
// drives reviews in the sampling, apiKey and external modes from start to end.
#include "AppTests/AppTestFixtures.h"
#include "AppTests/LiveAppServices.h"

#include "App/MCP/MCPCommandInstaller.h"
#include "App/MCP/MCPCompositionRoot.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Time.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformKeychain/KeychainStoreLive.h"
#include "PlatformMCPServer/Scope/MCPServerScope.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/SecretServiceSession.h"
#include "TestSupport/Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace quorvex {
namespace mcp_end_to_end_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::appSource;
using testing::chatAnswer;
using testing::envelope;

// One string serves as the endpoint configuration's id, the name of the keyring entry and the
// providerId sent to the client, so the apiKey run finds both its endpoint and its key through it.
constexpr const char* kProvider = "openai-compatible.e2e";

// SetUp prepares the repository, the stores and a listening server. runClient then plays one whole
// client session in a child process and returns its JSON, and the tests compare that JSON with the
// same stores the server wrote to. Each test gets a new fixture and therefore its own server.
class MCPEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEX_REQUIRE_SECRET_SERVICE();
    node = findExecutable("node");
    // A skip here leaves SetUp before root is set. GoogleTest still calls TearDown after a skip,
    // which is why TearDown has to accept an empty root.
    if (!node) GTEST_SKIP() << "node is not installed";

    repo.write("src/app.c", appSource(false)).commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.c", appSource(true)).commit("change");
    // Going back to main leaves the base text in the working tree, so the change exists only in
    // the commit on feature.
    repo.checkout("main");
    // Both records point at the same folder and differ in id and name. A refusal of the hidden one
    // can therefore come only from the server's scope, not from a folder that cannot be opened.
    visible = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
                   std::nullopt);
    hidden = Repo(RepoID::random(), "hidden", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
                  std::nullopt);
    repos->insert(visible);
    repos->insert(hidden);

    // The endpoint is the scripted server under /v1, with m1 as its model. The configuration, its
    // key and the enabled flag are all written before the server is built and started.
    ProviderEndpointSettings::saveConfigurations({{kProvider, "E2E", kProvider, server.url("/v1"), "m1"}}, *settings);
    keychain->saveString("sk-e2e", bundleID, kProvider);
    settings->setBool("mcp.serverEnabled", true);

    // The server gets the very store objects that the fixture's references name, so a test can
    // read a review back through reviews or overview without opening the database a second time.
    root = MCPCompositionRoot::make(bundleID, {live.repos, live.reviews, live.reviewers, live.comments, live.overview,
                                               live.git, live.search, live.bookmarks, live.reader, live.keychain,
                                               live.providers, live.settings});
    // The allow list holds the visible id alone and is set before start, so no client can connect
    // while a different scope applies.
    root->scopeStore->update(MCPServerScope::allowList({visible.id.value.string()}));
    // The sweep comes before start, so it cannot touch a review that a client of this server has
    // begun.
    MCPCompositionRoot::sweepOrphanedRuns(*reviews);
    root->start();
    // Listening is polled for rather than assumed once start returns, because the launcher needs a
    // server to reach. If this assertion fails, the test body does not run, but TearDown still
    // stops the server since root is already set.
    ASSERT_TRUE(testing::eventually([&] { return root->lifecycle->isListening(); }));

    launcher = MCPCommandInstaller(bundleID, fs::path(QUORVEX_TEST_SOURCE_DIR) / "Quorvex" / "Resources").install();
  }
  void TearDown() override {
    // An empty root means SetUp ended early, so there is no server to stop.
    if (!root) return;
    // The server stops before the key is deleted, so no run is left that could still ask for it.
    root->lifecycle->stop();
    keychain->deleteData(bundleID, kProvider);
  }

  /// Runs the SDK client (the package folder of one pinned SDK version) through the launcher; its
  /// printed JSON.
  Json runClient(const std::string& sdk = "sdk", const Json& extra = Json::object()) const {
    // Starting from a copy of extra and assigning the fixed members afterwards means a member of
    // the same name in extra is overwritten. Others pass through, such as samplingReplies, which
    // travels beside samplingReply.
    Json config = extra;
    config["repoId"] = visible.id.value.string();
    config["hiddenRepoId"] = hidden.id.value.string();
    config["providerId"] = kProvider;
    config["samplingReply"] = envelope("Sampled view");
    config["sdk"] = sdk;
    ProcessOptions options;
    options.executable = *node;
    // The script receives two arguments: the launcher to start and the whole configuration as one
    // JSON text.
    options.arguments = {(fs::path(QUORVEX_TEST_SOURCE_DIR) / "Modules/Tests/AppTests/e2e-client.mjs").string(),
                         launcher.string(), writeJson(config)};
    // The limit covers the complete session with all its reviews, not a single request.
    options.timeout = 120s;
    const auto result = runProcess(options);
    // These are EXPECT checks, so the output is still parsed after a failure. Standard error must
    // be empty even when the exit code is 0, so a mere warning fails the test, and standard output
    // must hold nothing but the JSON document.
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    return parseJson(result.standardOutput);
  }

  // live has to stay the first member: xdg reads its data path and the references below bind to
  // its stores. Members are destroyed in reverse order, so root goes before the stores it was
  // given.
  testing::LiveAppServices live{"e2e"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", live.data.path().string()};
  std::string bundleID = "app.quorvex.e2e";
  std::optional<std::string> node;
  GitRepoBuilder repo;
  testing::ScriptedHttpServer server;
  std::shared_ptr<ReposRepositoryLive>& repos = live.repos;
  std::shared_ptr<ReviewsRepositoryLive>& reviews = live.reviews;
  std::shared_ptr<ReviewOverviewRepositoryLive>& overview = live.overview;
  std::shared_ptr<BookmarkStoreLive>& bookmarks = live.bookmarks;
  std::shared_ptr<KeychainStoreLive>& keychain = live.keychain;
  std::shared_ptr<SettingsStore>& settings = live.settings;
  // The values here only make the members constructible. SetUp replaces both records once the
  // repository has its commits.
  Repo visible{RepoID::random(), "", {}, "", now(), std::nullopt, std::nullopt};
  Repo hidden{RepoID::random(), "", {}, "", now(), std::nullopt, std::nullopt};
  std::optional<MCPCompositionRoot> root;
  fs::path launcher;
};

/// A pinned version of the MCP SDK and the protocol version its client asks for first.
struct SDKVersion {
  // This becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores. That is why it is kept apart from package, which may contain hyphens as in
  // sdk-1-22.
  const char* name;
  const char* package;
  const char* protocolVersion;
};

// The parameter is added in a derived fixture so that the sampling test below can use MCPEndToEnd
// directly and run once, not once per SDK version.
class MCPEndToEndWithSDK : public MCPEndToEnd, public ::testing::WithParamInterface<SDKVersion> {};

// Reproduction (1.22): the server answered 2025-11-25 to a client asking for 2025-06-18, and the
// client disconnected.
TEST_P(MCPEndToEndWithSDK, TheSDKClientDrivesReviewsThroughTheInstalledLauncher) {
  // The answer is queued first because runClient blocks until the client has exited, by which time
  // the apiKey run is over.
  server.enqueue(chatAnswer(envelope("Provider view")));
  const Json seen = runClient(GetParam().package);
  SCOPED_TRACE(seen.dump(2));

  EXPECT_EQ(seen["protocolVersion"], GetParam().protocolVersion);
  EXPECT_EQ(seen["server"]["name"], "quorvex");
  EXPECT_EQ(seen["server"]["version"], MCPCompositionRoot::appVersion());
  EXPECT_EQ(seen["capabilities"]["resources"]["subscribe"], true);
  // The whole array is compared, so adding, renaming or reordering a tool requires a change here.
  EXPECT_EQ(seen["tools"], Json::array({"quorvex.annotation.append", "quorvex.comment.append", "quorvex.repo.list",
                                        "quorvex.review.cancel", "quorvex.review.diff", "quorvex.review.finalize",
                                        "quorvex.review.results", "quorvex.review.start", "quorvex.reviewers.list"}));

  // Only the repository in scope is offered.
  ASSERT_EQ(seen["repos"]["repos"].size(), 1U);
  EXPECT_EQ(seen["repos"]["repos"][0]["id"], visible.id.value.string());
  EXPECT_EQ(seen["reviewers"]["sampling"]["available"], true);
  ASSERT_EQ(seen["reviewers"]["apiProviders"].size(), 1U);
  EXPECT_EQ(seen["reviewers"]["apiProviders"][0]["providerId"], kProvider);
  EXPECT_EQ(seen["reviewers"]["apiProviders"][0]["hasAPIKey"], true);
  // The search runs over the complete dump, so the key would also be found inside an error message
  // or a review result.
  EXPECT_EQ(seen.dump().find("sk-e2e"), std::string::npos) << "the key never reaches a client";

  // A tool that does not exist is a JSON-RPC error; every refusal of a tool is a result with isError
  // holding the error with its application code; none ended the connection.
  const Json& errors = seen["errors"];
  EXPECT_FALSE(errors["unknownTool"].contains("isError"));
  for (const auto& [name, refusal] : errors.items()) {
    // Two entries are exempt because they are not tool results carrying isError. readUnknownReview
    // still has its application code checked further down.
    if (name != "unknownTool" && name != "readUnknownReview") EXPECT_EQ(refusal["isError"], true) << name;
  }
  // JSON-RPC defines -32601 as method not found, -32602 as invalid params and -32600 as invalid
  // request. The finer reason is in data.quorvexCode, and data.field names the offending argument.
  EXPECT_EQ(errors["unknownTool"]["code"], -32601);
  EXPECT_EQ(errors["unknownTool"]["message"], "Unknown tool: quorvex.nope");
  EXPECT_EQ(errors["startWithoutBase"]["code"], -32602);
  EXPECT_EQ(errors["startWithoutBase"]["data"]["quorvexCode"], "Quorvex_VALIDATION_FAILED");
  EXPECT_EQ(errors["startWithoutBase"]["data"]["field"], "base");
  // The hidden repository is in the store with a valid bookmark, so this refusal shows the scope
  // at work and not a failed lookup.
  EXPECT_EQ(errors["startHiddenRepo"]["code"], -32600);
  EXPECT_EQ(errors["startHiddenRepo"]["data"]["quorvexCode"], "Quorvex_REPO_NOT_AUTHORIZED");
  EXPECT_EQ(errors["startBothIds"]["code"], -32602);
  EXPECT_EQ(errors["startDisabledAgent"]["data"]["quorvexCode"], "Quorvex_PROVIDER_UNCONFIGURED");
  EXPECT_EQ(errors["startDisabledAgent"]["message"],
            "Agent acp/opencode is not enabled. Enable it in Quorvex -> Settings -> External Agents or choose "
            "another agentId from quorvex.reviewers.list.");
  for (const char* name : {"diffUnknownReview", "resultsNotAnId", "finalizeUnknownReview", "readUnknownReview"}) {
    EXPECT_EQ(errors[name]["data"]["quorvexCode"], "Quorvex_REVIEW_NOT_FOUND") << name;
  }
  EXPECT_EQ(errors["cancelWithoutId"]["data"]["field"], "reviewId");
  EXPECT_EQ(errors["commentBadSeverity"]["code"], -32602);
  EXPECT_EQ(errors["annotationWithoutLabel"]["data"]["field"], "label");

  // Sampling: the run asked the client's own model and stored its finding.
  EXPECT_EQ(seen["sampling"]["end"]["status"], "completed");
  // The number of sampling requests is left open; at least one is needed before the first can be
  // indexed.
  ASSERT_GE(seen["samplingRequests"].size(), 1U);
  EXPECT_EQ(seen["samplingRequests"][0]["hasSystemPrompt"], true);
  EXPECT_THAT(seen["sampling"]["results"].dump(), HasSubstr("v5 became 500."));
  // Searching the dumped text avoids tying the test to the result's layout. It works because the
  // sought text has no quotes or line breaks, which JSON would escape.
  EXPECT_THAT(seen["sampling"]["diff"].dump(), HasSubstr("int v5 = 500;"));
  ASSERT_EQ(seen["sampling"]["fileDiff"]["files"].size(), 1U);
  EXPECT_EQ(seen["sampling"]["fileDiff"]["files"][0]["path"], "src/app.c");

  // apiKey: the configured provider answered with the stored key.
  EXPECT_EQ(seen["apiKey"]["end"]["status"], "completed");
  EXPECT_THAT(seen["apiKey"]["comments"].dump(), HasSubstr("v5 became 500."));
  ASSERT_GE(server.requests().size(), 1U);
  // SetUp stored only sk-e2e in the keyring, so this header shows the key travelling from there
  // through the provider into the HTTP request.
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-e2e");

  // External: the client's own findings, the notices of its subscriptions, and its summary.
  const Json& external = seen["external"];
  EXPECT_EQ(external["duringRun"], "running");
  EXPECT_EQ(external["end"]["status"], "completed");
  EXPECT_EQ(external["finalize"]["finalized"], true);
  EXPECT_THAT(external["results"].dump(), HasSubstr("One magic number."));
  EXPECT_THAT(external["results"].dump(), HasSubstr("Name 500."));
  EXPECT_THAT(external["results"].dump(), HasSubstr("A table would read better."));
  // Finalizing closes the review to further findings: the late comment is refused as a validation
  // failure, although the review still exists.
  EXPECT_EQ(external["commentAfterFinalize"]["data"]["quorvexCode"], "Quorvex_VALIDATION_FAILED");
  const std::string reviewId = external["start"]["reviewId"];
  std::vector<std::string> updates = seen["updates"];
  // Both addresses must have been notified: the review's comments and the review itself. Neither
  // the order nor the number of notices is checked, since repeats are possible.
  EXPECT_NE(std::find(updates.begin(), updates.end(), "quorvex://review/" + reviewId + "/comments"), updates.end());
  EXPECT_NE(std::find(updates.begin(), updates.end(), "quorvex://review/" + reviewId), updates.end());

  // Cancel closes a review the client abandoned.
  EXPECT_EQ(seen["cancel"]["result"]["cancelled"], true);
  // A cancelled review ends with the status completed; the cancellation shows only in the tool's
  // own result.
  EXPECT_EQ(seen["cancel"]["end"], "completed");

  // What the client saw is what the store holds.
  const auto stored = reviews->review(ReviewID(*Uuid::parse(reviewId)));
  // The lines below dereference stored, so a missing review has to end the test here.
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, ReviewStatus::completed);
  EXPECT_EQ(stored->title, "By the client");
  const auto summary = overview->observeOverview(stored->id).next();
  // The overview can exist without a summary, so both levels are checked before use. The model
  // expected next is e2e-model, not the m1 configured for the provider, because this summary came
  // from the client.
  ASSERT_TRUE(summary && summary->summary);
  EXPECT_EQ(summary->summary->model, "e2e-model");

  // The note and the finding the client appended are both its own, as it reads them back and as stored.
  const Json& results = external["results"];
  ASSERT_EQ(results["comments"].size(), 1U);
  ASSERT_EQ(results["annotations"].size(), 1U);
  const Json& finding = results["comments"][0];
  const Json& note = results["annotations"][0];
  // The document is const, and indexing a const object requires the key to exist, so contains is
  // asserted before the ids are compared.
  ASSERT_TRUE(finding.contains("clientId")) << finding.dump();
  ASSERT_TRUE(note.contains("clientId")) << note.dump();
  EXPECT_EQ(note["clientId"], finding["clientId"]);
  ASSERT_EQ(summary->annotations.size(), 1U);
  ASSERT_TRUE(summary->annotations[0].clientId);
  EXPECT_EQ(summary->annotations[0].clientId->description(), finding["clientId"].get<std::string>());
}

// The client's model over a reasoning server answers sampling in the shapes such servers send; each
// review stores the review the model gave last, never its draft nor the format it quoted.
TEST_F(MCPEndToEnd, SamplingAnswersOfReasoningServersStoreTheReviewGivenLast) {
  // The draft is a complete, well-formed review in its own right. Code that took the first JSON
  // object it met would store the title Draft and the note.
  const std::string draft =
      R"({"title":"Draft","summary":"draft","findings":[{"kind":"note","title":"Draft note","body":"x"}],"readiness":"readyToMerge"})";
  // The shapes differ in what precedes the review: a closing think tag without an opening one, a
  // think block followed by a fenced review, a block with no line breaks inside, and a quoted
  // sample. That sample is valid JSON too, with "..." as its title.
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"vLLMDeepSeekR1WithoutReasoningParser", "First: " + draft + "\nNo.\n</think>\n\n" + envelope("Reviewed")},
      {"LlamaCppReasoningFormatNone", "<think>\n" + draft + "\n</think>\n```json\n" + envelope("Reviewed") + "\n```"},
      {"OllamaReasoningModelWithThinkOff", "<think>" + draft + "</think>\n" + envelope("Reviewed")},
      {"OpenAIModelQuotingTheFormatFirst", "I answer like {\"title\": \"...\"} below.\n" + envelope("Reviewed")},
  };
  Json extra = Json::object();
  extra["samplingReplies"] = Json::array();
  // The order matters, because the loop below pairs each result with its shape by index.
  for (const auto& shape : shapes) extra["samplingReplies"].push_back(shape.second);
  const Json seen = runClient("sdk", extra);
  ASSERT_TRUE(seen.contains("samplingShapes")) << seen.dump(2);
  // Equal sizes keep the index in range below and show that no shape was dropped.
  ASSERT_EQ(seen["samplingShapes"].size(), shapes.size()) << seen.dump(2);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(shapes[i].first);
    const Json& shape = seen["samplingShapes"][i];
    EXPECT_EQ(shape["end"]["status"], "completed") << shape.dump(2);
    EXPECT_EQ(shape["results"]["summary"]["body"], "One change.") << shape.dump(2);
    const auto stored = reviews->review(ReviewID(*Uuid::parse(shape["end"]["id"].get<std::string>())));
    ASSERT_TRUE(stored);
    // The title tells the candidates apart: Draft for the reasoning text, "..." for the quoted
    // format, Reviewed for the final answer.
    EXPECT_EQ(stored->title, "Reviewed");
    EXPECT_THAT(shape["results"].dump(), HasSubstr("v5 became 500."));
    EXPECT_THAT(shape["results"].dump(), Not(HasSubstr("Draft note")));
  }
}

// The generator uses the name member, so a failure reads SDK1_32 or SDK1_22 instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Versions, MCPEndToEndWithSDK,
                         ::testing::Values(SDKVersion{"SDK1_32", "sdk", "2025-11-25"},
                                           SDKVersion{"SDK1_22", "sdk-1-22", "2025-06-18"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
