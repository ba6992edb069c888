// quorvex.repo.list, quorvex.reviewers.list and quorvex.review.start over stand-in services.
#include "MCPWriteTestSupport.h"

#include "PlatformMCPServer/Scope/MCPServerScope.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace mcp_write_start_tests {

// Keys stand in sorted order, as the tools write them. Values are inserted without JSON escaping,
// so this fits only names without characters such as "/"; the test with the name "a/b" spells out
// its expected text instead.
std::string entry(const Repo& repo) {
  return R"({"defaultBranch":")" + repo.defaultBranch + R"(","id":")" + repo.id.description() + R"(","name":")" +
         repo.name + R"("})";
}

// --- quorvex.repo.list ------------------------------------------------------------------------------

TEST_F(WriteToolsTest, RepoListKeepsTheVisibleRepositoriesInLookupOrder) {
  Repo a = addRepo("a");
  Repo b = addRepo("b");
  Repo c = addRepo("c");
  scope->all = false;
  // The allowed ids name c before a, yet the answer lists a before c: the lookup's order counts,
  // and b drops out.
  scope->allowed = {c.id.description(), a.id.description()};
  EXPECT_EQ(text("quorvex.repo.list", std::nullopt), R"({"repos":[)" + entry(a) + "," + entry(c) + "]}");
  // The scope is asked once about each repository the lookup returned, the hidden one included, so
  // filtering happens after the lookup.
  EXPECT_EQ(scope->asked, (std::vector<std::string>{a.id.description(), b.id.description(), c.id.description()}));
}

// The ids the tools ask about are the texts the repository scope stores (canonical upper case).
TEST_F(WriteToolsTest, TheScopeStoreAnswersForTheIdsTheToolsAskAbout) {
  Repo visible = addRepo("visible");
  Repo hidden = addRepo("hidden");
  auto store = std::make_shared<MCPServerScopeStore>(std::make_shared<MCPScopeInMemoryPersistence>(),
                                                     MCPServerScope::allowList({visible.id.description()}));
  invoker = std::make_shared<MCPWriteToolInvoker>(lookup, launcher, reviews, comments, overviews, store, resources,
                                                  options);
  EXPECT_EQ(text("quorvex.repo.list", std::nullopt), R"({"repos":[)" + entry(visible) + "]}");
  // This is the tail of the arguments and starts with the quote that closes the review id.
  const std::string append = R"(","severity":"info","body":"b","path":"a.c","line":1})";
  EXPECT_FALSE(
      text("quorvex.comment.append", R"({"reviewId":")" + addReview(visible).id.description() + append).empty());
  // The client sends only a review id, but the refusal names the repository that review belongs
  // to, so the tool resolves the review before it asks the scope.
  EXPECT_EQ(error("quorvex.comment.append", R"({"reviewId":")" + addReview(hidden).id.description() + append).rpc,
            MCPWriteError::repoNotAuthorized(hidden.id.description()).rpcError());
}

TEST_F(WriteToolsTest, RepoListIgnoresWhateverArgumentsItGets) {
  Repo a = addRepo("a/b");
  // The list takes no arguments, so even an array, a text or null is accepted rather than rejected
  // as invalid.
  for (const auto& arguments : std::vector<std::optional<std::string>>{std::nullopt, "[1]", "\"x\"", "null", "{}"}) {
    EXPECT_EQ(text("quorvex.repo.list", arguments),
              R"({"repos":[{"defaultBranch":"main","id":")" + a.id.description() + R"(","name":"a\/b"}]})");
  }
}

TEST_F(WriteToolsTest, RepoListOfNothingIsAnEmptyList) {
  // Having no repositories and having none that are visible give the same answer, an empty array
  // and not an error.
  EXPECT_EQ(text("quorvex.repo.list", "{}"), R"({"repos":[]})");
  addRepo();
  scope->all = false;
  EXPECT_EQ(text("quorvex.repo.list", "{}"), R"({"repos":[]})");
}

TEST_F(WriteToolsTest, RepoListPassesALookupFailureOn) {
  // The error keeps its own description and stays convertible; the tool neither hides it behind an
  // empty list nor replaces it.
  lookup->fail = [] { throw ConvertibleError(); };
  auto thrown = error("quorvex.repo.list", "{}");
  EXPECT_TRUE(thrown.convertible);
  EXPECT_EQ(thrown.description, "convertible");
}

// --- quorvex.reviewers.list -------------------------------------------------------------------------

TEST_F(WriteToolsTest, ReviewersListCopiesTheOptionsAndTheConnectionsSampling) {
  // The first list holds API providers, the second agents. The provider's std::nullopt member
  // leaves no trace in the expected JSON, whereas the false after it appears as hasAPIKey.
  options->options = {{{"openai", "OpenAI", {"gpt-5"}, std::nullopt, false}}, {{"acp/claude", "Claude Code"}}};
  const std::string lists = R"({"agents":[{"agentId":"acp\/claude","displayName":"Claude Code"}],)"
                            R"("apiProviders":[{"displayName":"OpenAI","hasAPIKey":false,"models":["gpt-5"],)"
                            R"("providerId":"openai"}],)";
  EXPECT_EQ(text("quorvex.reviewers.list", std::nullopt),
            lists + R"("sampling":{"available":false,"model":"mcp-sampling","reviewerMode":"sampling"}})");
  // Only "available" depends on the connection's capabilities; the lists, the model and the mode
  // stay the same.
  context.clientCapabilities.sampling = true;
  EXPECT_EQ(text("quorvex.reviewers.list", R"({"ignored":1})"),
            lists + R"("sampling":{"available":true,"model":"mcp-sampling","reviewerMode":"sampling"}})");
  // Two tool calls make two requests for the options, so nothing is cached between them and a
  // changed configuration shows up on the next call.
  EXPECT_EQ(options->calls, 2);
}

// --- quorvex.review.start: what reaches the launcher --------------------------------------------------

struct StartCase {
  std::string name;
  std::string extra;  ///< members added to repoId, base and head
  // From here on the members are what the launcher must receive. One that a case leaves out means
  // the launcher gets no value for it.
  std::optional<std::string> prompt{};
  std::optional<std::string> model{};
  std::optional<std::string> title{};
  std::optional<MCPReviewerMode> mode{};
  MCPReviewLaunchOptions options{};
};

class ReviewStart : public WriteToolsTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ReviewStart, HandsTheLauncherWhatTheClientAskedFor) {
  const StartCase& c = GetParam();
  Repo repo = addRepo();
  // The capability is switched on so that the check of clientSupportsSampling further down shows
  // the connection's setting being carried into the request.
  context.clientCapabilities.sampling = true;
  std::string arguments = R"({"repoId":")" + repo.id.description() + R"(","base":"main","head":"feature/x")" +
                          (c.extra.empty() ? "" : "," + c.extra) + "}";
  std::string result = text("quorvex.review.start", arguments);

  // This has to be an assertion that stops the test, since front() on an empty list is undefined
  // behaviour.
  ASSERT_EQ(launcher->launches.size(), 1U);
  const MCPReviewLaunchRequest& request = launcher->launches.front();
  EXPECT_EQ(request.repo.id, repo.id);
  EXPECT_EQ(request.base, "main");
  EXPECT_EQ(request.head, "feature/x");
  EXPECT_EQ(request.prompt, c.prompt);
  EXPECT_EQ(request.model, c.model);
  EXPECT_EQ(request.title, c.title);
  EXPECT_EQ(request.mode, c.mode);
  EXPECT_EQ(request.options, c.options);
  EXPECT_EQ(request.connection, context.connectionID);
  EXPECT_TRUE(request.clientSupportsSampling);

  // The returned id must lead to a review that was really stored, not merely look like an id.
  auto stored = reviews->review(*ReviewID::parse(decodeJsonText<Json>(result)["reviewId"].get<std::string>()));
  ASSERT_TRUE(stored.has_value());
  // The result repeats the prompt only when there is one, in its trimmed form. Bare gives just the
  // reviewId, while PromptTrimmed gives "look at src\/a.c" next to it, with the slash escaped.
  Json expected = Json::object();
  if (c.prompt) expected["prompt"] = *c.prompt;
  expected["reviewId"] = stored->id.description();
  EXPECT_EQ(result, writeJson(expected, {.sortKeys = true, .escapeSlashes = true}));
}

// A prompt is trimmed, and a blank one gives way to the intent. Both may be sent if they are equal
// after trimming ("a" and "a  ") or canonically equal, as with é in one code point or as e plus an
// accent; the prompt's form is kept. A model is passed untouched, even when empty, but an empty
// title counts as absent. Values of the wrong type, such as a number for either, are ignored. A
// providerId or agentId without a mode does not make the tool choose one; that is left to the
// launcher.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewStart,
    ::testing::Values(
        StartCase{"Bare", "", {}, {}, {}, {}, {}},
        StartCase{"BlankPromptTakesIntent", R"("prompt":"   ","intent":"check locking")", "check locking"},
        StartCase{"EqualPromptAndIntent", R"("prompt":"a","intent":"a  ")", "a"},
        StartCase{"CanonicallyEqualPromptAndIntent", "\"prompt\":\"caf\u00e9\",\"intent\":\"cafe\u0301\"",
                  "caf\u00e9"},
        StartCase{"PromptTrimmed", R"("prompt":"\n look at src/a.c \t")", "look at src/a.c"},
        StartCase{"EmptyModelIsPassed", R"("model":"")", {}, ""},
        StartCase{"ModelNotTrimmed", R"("model":" gpt-5 ")", {}, " gpt-5 "},
        StartCase{"ModelNumberIsAbsent", R"("model":5)"},
        StartCase{"EmptyTitleIsAbsent", R"("title":"")"},
        StartCase{"NumberTitleIsAbsent", R"("title":7)"},
        StartCase{"TitleKept", R"("title":" Fix the cache ")", {}, {}, " Fix the cache "},
        StartCase{"ExternalMode", R"("reviewerMode":"external")", {}, {}, {}, MCPReviewerMode::external},
        StartCase{"SamplingMode", R"("reviewerMode":"sampling")", {}, {}, {}, MCPReviewerMode::sampling},
        StartCase{"ApiKeyWithoutProvider", R"("reviewerMode":"apiKey")", {}, {}, {}, MCPReviewerMode::apiKey},
        StartCase{"ApiKeyWithProvider", R"("reviewerMode":"apiKey","providerId":"openai","model":"gpt-5")", {},
                  "gpt-5", {}, MCPReviewerMode::apiKey, {"openai", {}}},
        StartCase{"AgentWithAgent", R"("reviewerMode":"agent","agentId":"acp/opencode")", {}, {}, {},
                  MCPReviewerMode::agent, {{}, "acp/opencode"}},
        StartCase{"NoModeWithProvider", R"("providerId":"openai")", {}, {}, {}, {}, {"openai", {}}},
        StartCase{"NoModeWithAgent", R"("agentId":"acp/opencode")", {}, {}, {}, {}, {{}, "acp/opencode"}},
        StartCase{"UnknownKeysIgnored", R"("depth":3,"intent":"x")", "x"}),
    [](const auto& info) { return info.param.name; });

// --- quorvex.review.start: visibility, lookup and launcher failures -------------------------------------

TEST_F(WriteToolsTest, StartOutsideTheScopeIsNotAuthorizedEvenForAnUnknownRepository) {
  scope->all = false;
  // One id is no UUID and the other is unknown, yet both get the same refusal. The scope comes
  // first, so the answer tells a client nothing about whether the repository exists.
  for (const std::string& id : {std::string("nope"), RepoID::random().description()}) {
    auto thrown = error("quorvex.review.start", R"({"repoId":")" + id + R"(","base":"a","head":"b"})");
    EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32600,"data":{"quorvexCode":"Quorvex_REPO_NOT_AUTHORIZED"},)"
                                        R"("message":"Repo not authorized for this client: )" +
                                            id + R"("})");
  }
  // Neither the lookup nor the launcher may be reached once the scope has refused.
  EXPECT_TRUE(lookup->asked.empty());
  EXPECT_TRUE(launcher->launches.empty());
}

TEST_F(WriteToolsTest, StartOfAnUnknownRepositoryInsideTheScopeNamesIt) {
  // Within the scope, an id that cannot be parsed and one that matches nothing are treated alike:
  // a validation error on repoId that repeats the text as sent.
  for (const std::string& id : {std::string("not-a-uuid"), RepoID::random().description()}) {
    auto thrown = error("quorvex.review.start", R"({"repoId":")" + id + R"(","base":"a","head":"b"})");
    EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"field":"repoId",)"
                                        R"("quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":"Unknown repo: )" +
                                            id + R"("})");
  }
  EXPECT_TRUE(launcher->launches.empty());
}

TEST_F(WriteToolsTest, StartAsksScopeAndLookupWithTheIdAsSent) {
  Repo repo = addRepo();
  std::string lower = repo.id.description();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, and char may be signed.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string result = text("quorvex.review.start", R"({"repoId":")" + lower + R"(","base":"a","head":"b"})");
  // Scope and lookup both see the lower-case text, so the tool does not normalise the id itself.
  // The launch that follows shows that the lookup still finds the repository.
  EXPECT_EQ(scope->asked, std::vector<std::string>{lower});
  EXPECT_EQ(lookup->asked, std::vector<std::string>{lower});
  ASSERT_EQ(launcher->launches.size(), 1U);
  // The new id comes back in upper case.
  std::string id = decodeJsonText<Json>(result)["reviewId"].get<std::string>();
  // Parsing the id and printing it again yields the canonical form, so equality means it was
  // already canonical.
  EXPECT_EQ(id, ReviewID::parse(id)->description());
}

TEST_F(WriteToolsTest, StartLetsAWriteErrorOfTheLauncherThrough) {
  Repo repo = addRepo();
  // The launcher judges whether the requested mode can run. Its write error must reach the client
  // with code and message intact, since the message tells the client which modes to use instead.
  launcher->fail = [] {
    throw MCPWriteError::providerUnconfigured(
        "Client did not advertise the 'sampling' capability in its initialize handshake. Use reviewerMode "
        "'external' or 'apiKey'.");
  };
  auto thrown =
      error("quorvex.review.start",
            R"({"repoId":")" + repo.id.description() + R"(","base":"a","head":"b","reviewerMode":"sampling"})");
  EXPECT_EQ(rpcErrorText(thrown.rpc),
            R"({"code":-32600,"data":{"quorvexCode":"Quorvex_PROVIDER_UNCONFIGURED"},"message":"Client did not )"
            R"(advertise the 'sampling' capability in its initialize handshake. Use reviewerMode 'external' or )"
            R"('apiKey'."})");
}

TEST_F(WriteToolsTest, StartKeepsAForeignConvertibleErrorAndWrapsAnyOther) {
  Repo repo = addRepo();
  const std::string arguments = R"({"repoId":")" + repo.id.description() + R"(","base":"a","head":"b"})";
  // An error that knows its own RPC form keeps it.
  launcher->fail = [] { throw ConvertibleError(); };
  EXPECT_EQ(error("quorvex.review.start", arguments).rpc, ConvertibleError().rpcError());
  // A plain exception from the launcher is wrapped as an internal error, -32603, with its what()
  // text as the message.
  launcher->fail = [] { throw std::runtime_error("database is locked"); };
  auto thrown = error("quorvex.review.start", arguments);
  EXPECT_TRUE(thrown.convertible);
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32603,"message":"database is locked"})");
}

TEST_F(WriteToolsTest, StartLetsACancellationOfTheLauncherThrough) {
  Repo repo = addRepo();
  // A cancellation must stay a CancellationError. If it were wrapped like other launcher
  // exceptions, the caller would see a failed start instead of a cancelled call.
  launcher->fail = [] { throw CancellationError(); };
  EXPECT_THROW(
      (void)call("quorvex.review.start", R"({"repoId":")" + repo.id.description() + R"(","base":"a","head":"b"})"),
      CancellationError);
}

TEST_F(WriteToolsTest, StartPassesALookupFailureOn) {
  addRepo();
  // Unlike a launcher failure, a plain exception from the lookup is not wrapped: it arrives
  // unconvertible with its original text. The wrapping therefore covers the launch step and not
  // the whole tool call.
  lookup->fail = [] { throw std::runtime_error("disk I/O error"); };
  auto thrown = error("quorvex.review.start", R"({"repoId":"x","base":"a","head":"b"})");
  EXPECT_FALSE(thrown.convertible);
  EXPECT_EQ(thrown.description, "disk I/O error");
  EXPECT_TRUE(launcher->launches.empty());
}

}  // namespace
}  // namespace quorvex::testing
