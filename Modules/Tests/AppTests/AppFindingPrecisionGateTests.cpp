// The precision gate: which provider configuration the resolver picks (and the ones it refuses
// because the key would travel in the clear), the evidence shown to the model, and the model's
// answers as a scripted model server gives them.
#include "App/PrecisionGate/AppFindingPrecisionGate.h"

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformHTTP/HttpSession.h"
#include "PlatformHTTP/URL.h"
#include "PlatformKeychain/KeychainStoreLive.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/SecretServiceSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace app_finding_precision_gate_tests {

using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using AppGate = AppFindingPrecisionGate;

// Checks the precision gate piece by piece and as a whole: the choice of a provider configuration,
// the rule checks, the request to the model and the reading of its answer. The fixture joins
// in-memory settings, the keychain and a recording factory to one scripted server. A test stores
// configurations and keys first and resolves a gate afterwards, because the resolver works from
// what is stored. A gate call returns true to keep a finding and false to drop it. Evidence,
// request building and the transport rule are tested without the fixture, as they need neither
// server nor keychain.
constexpr const char* kService = "app.quorvex.AppTests.gate";

/// The application's factory, recording what it was asked to make ("id|key|base URL").
class RecordingFactory final : public ProviderFactory {
 public:
  explicit RecordingFactory(std::shared_ptr<const HttpSession> session) : inner_(8, std::move(session)) {}
  // Mutable because makeProvider is const in the interface.
  mutable std::vector<std::string> made;
  std::shared_ptr<Provider> makeProvider(std::string_view id, const std::string& apiKey,
                                         const std::optional<std::string>& baseURL) const override {
    // Recorded before the inner factory is asked, so an id it does not serve shows up here as
    // well. A missing base URL leaves the last part empty, as in "id|key|".
    made.push_back(std::string(id) + "|" + apiKey + "|" + baseURL.value_or(""));
    return inner_.makeProvider(id, apiKey, baseURL);
  }

 private:
  ProviderFactoryLive inner_;
};

// The last two fields are the old and the new line number. An added line has no old number, a
// removed one no new number, and a context line has both.
DiffLine added(std::int64_t line, std::string text) { return {DiffLine::Kind::added, std::move(text), std::nullopt, line}; }
DiffLine removed(std::int64_t line, std::string text) { return {DiffLine::Kind::removed, std::move(text), line, std::nullopt}; }
DiffLine context(std::int64_t old, std::int64_t line, std::string text) {
  return {DiffLine::Kind::context, std::move(text), old, line};
}
DiffFile file(std::string path, std::vector<Hunk> hunks) {
  return DiffFile(std::move(path), std::nullopt, std::move(hunks), DiffFile::Status::modified, false);
}

/// src/app.ts: three hunks; the only line numbered 7 is the removed old line 7 of the second.
Diff sampleDiff() {
  // The numbers keep old and new numbering apart: in the third hunk 20 is the old and 21 the new
  // number of the same context line, while 22 exists as a new number alone. The evidence cases
  // below depend on this.
  return Diff({file("src/app.ts", {Hunk(1, 1, {context(1, 1, "import a"), added(2, "import b")}),
                                   Hunk(7, 8, {removed(7, "const x = list[0];"), added(8, "const x = list.at(0);")}),
                                   Hunk(20, 21, {context(20, 21, "end"), added(22, "return x;")})}),
               file("README.md", {Hunk(1, 1, {added(1, "# Title")})})});
}

/// Passes the rule-based checks: anchored on an added line, one concrete issue.
RawFinding concreteFinding() {
  RawFinding finding;
  finding.kind = "bug";
  finding.path = "src/app.ts";
  // The added line of the second hunk in sampleDiff(). Changing either one makes the rule checks
  // reject the finding before the model is asked.
  finding.line = 8;
  finding.severity = "warning";
  finding.title = "Empty list";
  finding.body = "Crashes when the list is empty: at(0) returns undefined and x.length throws.";
  // Section and impact are filled in so that the exact comparison of the user message would show
  // them if they were ever sent.
  finding.section = "not sent";
  finding.impact = "not sent";
  return finding;
}

// The server is declared first, so its port is known when the constructor body sets up the
// session, and it is destroyed after the session and the factory that may still talk to it.
class PrecisionGateTest : public ::testing::Test {
 protected:
  PrecisionGateTest() {
    HttpSession::Configuration configuration;
    configuration.maximumIdleTimeout = std::chrono::seconds(60);
    // Named hosts reach the scripted server, so a key sent to them shows up in its records.
    const auto port = std::to_string(server.port());
    // An entry reads host:port:address and covers that port alone. Tests that send a request to a
    // named host must therefore put port() in the URL.
    configuration.resolveOverrides = {"openrouter.ai:" + port + ":127.0.0.1", "api.openrouter.ai:" + port + ":127.0.0.1"};
    session = std::make_shared<const HttpSession>(configuration);
    factory = std::make_shared<RecordingFactory>(session);
  }
  void SetUp() override { QUORVEX_REQUIRE_SECRET_SERVICE(); }
  void TearDown() override {
    // An account can be listed twice, or have had no key saved, so the deletion also meets
    // accounts that hold nothing.
    for (const auto& account : accounts) keychain->deleteData(kService, account);
  }

  // No key means that nothing is saved in the keychain, which is a different case from a key made
  // of white space.
  struct Configuration {
    std::string id;
    std::string baseURL;
    std::optional<std::string> key;
  };
  // Stores the whole list in the given order, which is the order the resolver goes through. An
  // account is noted for TearDown() even when it gets no key.
  void configure(const std::vector<Configuration>& configurations, bool enabled = true) {
    std::vector<ProviderEndpointConfiguration> stored;
    for (const auto& c : configurations) {
      // The id also serves as the keychain account, so the key saved two lines down is found under
      // c.id.
      stored.push_back({c.id, c.id + " name", c.id, c.baseURL, "m"});
      accounts.push_back(c.id);
      if (c.key) keychain->saveString(*c.key, kService, c.id);
    }
    ProviderEndpointSettings::saveConfigurations(stored, *settings);
    settings->setBool(ReviewPrecisionGateSettings::enabledKey, enabled);
  }
  // Gives no value when no stored configuration qualifies. The host is a parameter so that
  // localGate() can let the scripted server's address pass as the gate's host.
  std::optional<AppGate::Gate> resolve(std::string_view gateHost = AppGate::openRouterAPIHost()) {
    return AppGate::makeResolver(kService, *keychain, *factory, *settings, gateHost);
  }
  std::string port() const { return std::to_string(server.port()); }
  /// A gate on the scripted server (loopback, so plain http may carry the key).
  AppGate::Gate localGate() {
    configure({{"openai-compatible.local", server.url("/api/v1"), "sk-local"}});
    auto gate = resolve("127.0.0.1");
    // An ASSERT cannot be used in a function that returns a value. The empty gate returned on
    // failure is caught by the callers' own ASSERT_TRUE(gate).
    EXPECT_TRUE(gate);
    return gate.value_or(nullptr);
  }

  ScriptedHttpServer server;
  std::shared_ptr<const HttpSession> session;
  std::shared_ptr<RecordingFactory> factory;
  std::shared_ptr<KeychainStoreLive> keychain = std::make_shared<KeychainStoreLive>();
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  std::vector<std::string> accounts;
};

// The blank line ends a server-sent event; without it the client would go on waiting for more of
// the same event.
std::string chatEvent(const std::string& json) { return "data: " + json + "\n\n"; }
/// A chat completions stream whose text arrives in the given pieces.
ScriptedResponse answer(const std::vector<std::string>& pieces, const std::string& finish = "stop") {
  std::vector<std::string> events;
  // With no pieces the stream consists of the finish reason and the end marker alone, which is the
  // "Empty" answer case.
  for (const auto& piece : pieces) {
    events.push_back(chatEvent(writeJson(Json{{"choices", {{{"delta", {{"content", piece}}}}}}})));
  }
  events.push_back(chatEvent(R"({"choices":[{"delta":{},"finish_reason":")" + finish + R"("}]})"));
  events.push_back("data: [DONE]\n\n");
  return ScriptedResponse::sse(events);
}

// The fault: a configuration on the OpenRouter host over plain http would have the gate send its
// API key in the clear. Such a configuration is refused like one on another host.
TEST_F(PrecisionGateTest, AKeyIsNeverSentOverPlainHttpToAHostOtherThanLoopback) {
  // The port has to be in the URL for the session's override to lead this host name to the
  // scripted server.
  const std::string plain = "http://openrouter.ai:" + port() + "/api/v1";
  configure({{"openai-compatible.plain", plain, "sk-plain-secret"}});

  // What the refusal prevents: a provider on that URL sends the key as it is to whoever carries the
  // traffic (here the scripted server, standing in for the network between us and the host).
  server.enqueue(ScriptedResponse::sse({"data: {\"type\":\"response.completed\"}\n\n"}));
  auto provider = factory->makeProvider("openai-compatible.plain", "sk-plain-secret", plain);
  auto stream = provider->stream(ChatRequest{.model = "m", .messages = {ChatMessage{.content = "hi"}}});
  try {
    while (stream.next()) {
    }
  } catch (const std::exception&) {
    // Only what went over the wire matters here.
  }
  // Shows that a key sent to this host would be recorded, which gives the unchanged count after
  // the refusal its meaning.
  ASSERT_EQ(server.requestCount(), 1U);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer sk-plain-secret");
  // Forgets the provider made directly above, so that the list below holds what the resolver asked
  // for.
  factory->made.clear();

  EXPECT_FALSE(resolve());
  // The refusal comes before the factory is called, so the key is not even handed to a provider.
  EXPECT_TRUE(factory->made.empty());
  EXPECT_EQ(server.requestCount(), 1U);

  // The same host over https qualifies; a later plain one is never reached.
  configure({{"openai-compatible.plain", plain, "sk-plain-secret"},
             {"openai-compatible.secure", "https://openrouter.ai:" + port() + "/api/v1", "sk-secure"}});
  EXPECT_TRUE(resolve());
  // The plain configuration stands first in the list and is passed over: the record holds the
  // secure entry and nothing else.
  EXPECT_EQ(factory->made, (std::vector<std::string>{"openai-compatible.secure|sk-secure|https://openrouter.ai:" +
                                                     port() + "/api/v1"}));
}

struct ResolverCase {
  std::string name;
  std::vector<std::pair<std::string, std::optional<std::string>>> configurations;  // base URL, key
  bool enabled = true;
  /// Index of the configuration the gate is made over; none for no gate.
  std::optional<std::size_t> chosen;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface and
// not through TestWithParam.
class ResolverChoice : public PrecisionGateTest, public ::testing::WithParamInterface<ResolverCase> {};

TEST_P(ResolverChoice, PicksTheFirstQualifyingConfiguration) {
  const auto& c = GetParam();
  std::vector<Configuration> configurations;
  for (std::size_t i = 0; i < c.configurations.size(); ++i) {
    // The ids carry the position in the list, so the record of the factory tells which entry was
    // picked: index 1 is "openai-compatible.1".
    configurations.push_back({"openai-compatible." + std::to_string(i), c.configurations[i].first,
                              c.configurations[i].second});
  }
  configure(configurations, c.enabled);
  const auto gate = resolve();
  ASSERT_EQ(gate.has_value(), c.chosen.has_value());
  // The cases without a gate end here, before the empty index would be dereferenced.
  if (!c.chosen) return;
  const auto& chosen = configurations[*c.chosen];
  // The key goes to the factory as stored, untrimmed.
  EXPECT_EQ(factory->made.back(), chosen.id + "|" + chosen.key.value_or("") + "|" + chosen.baseURL);
}

const std::string kRouter = "https://openrouter.ai/api/v1";

// A host qualifies when it is the gate's host or ends in a dot followed by it:
// "eu.api.openrouter.ai" passes, "notopenrouter.ai" and "openrouter.ai.example.com" do not. Scheme
// and host are compared without regard to case. In the cases with two entries the first is
// unusable and index 1 is expected, so an unusable entry must not end the search. A key of white
// space counts as missing, while " k2 " is used with its spaces.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ResolverChoice,
    ::testing::Values(
        ResolverCase{"SwitchedOff", {{kRouter, "k"}}, false, std::nullopt},
        ResolverCase{"OpenRouter", {{kRouter, "k"}}, true, 0},
        ResolverCase{"OnlyAnotherHost", {{"https://api.openai.com/v1", "k"}}, true, std::nullopt},
        ResolverCase{"Subdomain", {{"https://eu.api.openrouter.ai/v1", "k"}}, true, 0},
        ResolverCase{"HostInCapitals", {{"HTTPS://OpenRouter.AI/api/v1", "k"}}, true, 0},
        ResolverCase{"SameLettersWithoutTheDot", {{"https://notopenrouter.ai/api/v1", "k"}}, true, std::nullopt},
        ResolverCase{"HostAsAPrefix", {{"https://openrouter.ai.example.com/v1", "k"}}, true, std::nullopt},
        ResolverCase{"DefaultEndpointSkipped", {{"", "k"}, {kRouter, "k2"}}, true, 1},
        ResolverCase{"NoAuthoritySkipped", {{"openrouter.ai/api/v1", "k"}, {kRouter, "k2"}}, true, 1},
        ResolverCase{"WhiteSpaceKeySkipped", {{kRouter, " \n\t"}, {kRouter, " k2 "}}, true, 1},
        ResolverCase{"MissingKeySkipped", {{kRouter, std::nullopt}, {kRouter, "k2"}}, true, 1},
        ResolverCase{"PlainHttpSkipped", {{"http://openrouter.ai/api/v1", "k"}, {kRouter, "k2"}}, true, 1},
        ResolverCase{"PlainHttpInCapitalsSkipped", {{"HTTP://openrouter.ai/api/v1", "k"}}, true, std::nullopt},
        ResolverCase{"OtherSchemeSkipped", {{"ftp://openrouter.ai/api/v1", "k"}}, true, std::nullopt},
        ResolverCase{"NoConfiguration", {}, true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(PrecisionGateTest, AConfigurationTheFactoryDoesNotServeIsSkipped) {
  std::vector<ProviderEndpointConfiguration> stored{{"custom.x", "Custom", "custom.x", kRouter, "m"},
                                                    {"openai-compatible.y", "Y", "openai-compatible.y", kRouter, "m"}};
  ProviderEndpointSettings::saveConfigurations(stored, *settings);
  settings->setBool(ReviewPrecisionGateSettings::enabledKey, true);
  // This test does not go through configure(), so TearDown() has to be told by hand which keys to
  // delete.
  accounts = {"custom.x", "openai-compatible.y"};
  keychain->saveString("k1", kService, "custom.x");
  keychain->saveString("k2", kService, "openai-compatible.y");
  EXPECT_TRUE(resolve());
  // Both entries appear because the resolver learns from the factory's empty result that the first
  // id is not served, and then goes on to the next configuration.
  EXPECT_EQ(factory->made, (std::vector<std::string>{"custom.x|k1|" + kRouter, "openai-compatible.y|k2|" + kRouter}));
}

struct KeyTransportCase {
  std::string url;
  bool privateTransport;
};

// The rule works on a parsed URL alone, so no fixture is needed.
class KeyTransport : public ::testing::TestWithParam<KeyTransportCase> {};

TEST_P(KeyTransport, OnlyHttpsOrLoopbackCarriesAKey) {
  const auto url = URLComponents::parse(GetParam().url);
  // Every URL in the table must parse, however odd it is: a refusal has to come from the transport
  // rule and not from the parser.
  ASSERT_TRUE(url) << GetParam().url;
  EXPECT_EQ(AppGate::keepsKeyPrivate(*url), GetParam().privateTransport) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, KeyTransport,
    ::testing::Values(KeyTransportCase{"https://openrouter.ai/api/v1", true}, KeyTransportCase{"HTTPS://h", true},
                      KeyTransportCase{"http://127.0.0.1:8080/v1", true}, KeyTransportCase{"http://127.9.8.7", true},
                      KeyTransportCase{"http://localhost:11434", true}, KeyTransportCase{"http://LOCALHOST", true},
                      KeyTransportCase{"http://[::1]:8080", true}, KeyTransportCase{"http://openrouter.ai", false},
                      KeyTransportCase{"http://127.0.0.1.example.com", false},
                      KeyTransportCase{"http://localhost.example.com", false},
                      KeyTransportCase{"http://127.0.0.256", false}, KeyTransportCase{"http://2130706433", false},
                      KeyTransportCase{"http://0127.0.0.1", false}, KeyTransportCase{"http://%6Cocalhost", false},
                      KeyTransportCase{"http://[::2]", false}, KeyTransportCase{"ws://127.0.0.1", false},
                      KeyTransportCase{"//openrouter.ai/api", false}));

TEST_F(PrecisionGateTest, AsksTheModelWithASmallJsonRequestAndDropsARejectedFinding) {
  // The spaces and the line break must be gone from the model name in the request checked below.
  settings->setString(ReviewPrecisionGateSettings::modelKey, "  openai/gpt-5.4-mini \n");
  auto gate = localGate();
  ASSERT_TRUE(gate);
  // The text is split in the middle of the word false, so neither piece is valid JSON. The gate
  // has to join the pieces before it parses them.
  server.enqueue(answer({R"({"keep":fal)", R"(se,"reason":"speculative","confidence":0.9})"}));
  EXPECT_FALSE(gate(concreteFinding(), sampleDiff(), CancelToken()));

  ASSERT_EQ(server.requestCount(), 1U);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.target, "/api/v1/chat/completions");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-local");
  const auto body = parseJson(request.body);
  EXPECT_EQ(body["model"], "openai/gpt-5.4-mini");
  EXPECT_EQ(body["temperature"], 0);
  EXPECT_EQ(body["max_tokens"], 80);
  EXPECT_EQ(body["response_format"], (Json{{"type", "json_object"}}));
  // Fields that are not used must be left out of the body, not sent as null.
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("stop"));
  ASSERT_EQ(body["messages"].size(), 2U);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], AppGate::systemMessage);
  EXPECT_EQ(body["messages"][1]["role"], "user");
  // Compared with the function's own result; the exact wording is pinned by the last test of the
  // evidence group.
  EXPECT_EQ(body["messages"][1]["content"], AppGate::userMessage(concreteFinding(), sampleDiff()));
}

TEST(PrecisionGateRequest, HasNoRetriesAndAFreshRequestIdEachTime) {
  // Building a request does not touch the provider, so a null one will do here.
  const AppGate gate(nullptr, "m");
  const auto first = gate.request(concreteFinding(), sampleDiff());
  const auto second = gate.request(concreteFinding(), sampleDiff());
  EXPECT_EQ(first.metadata.maxRetries, 0);
  EXPECT_FALSE(first.reasoningEffort);
  EXPECT_EQ(first.promptCachingPolicy, PromptCachingPolicy::automatic);
  EXPECT_EQ(first.metadata.requestId.size(), 36U);
  EXPECT_NE(first.metadata.requestId, second.metadata.requestId);
  // Length and line breaks pin the system message, so any change to its wording has to be made
  // here as well.
  EXPECT_EQ(AppGate::systemMessage.size(), 354U);
  EXPECT_EQ(std::count(AppGate::systemMessage.begin(), AppGate::systemMessage.end(), '\n'), 6);
}

// Every case in the table sets a response, which the test relies on when it dereferences the
// optional.
struct AnswerCase {
  std::string name;
  std::optional<ScriptedResponse> response;
  bool keep;
};

class ModelAnswer : public PrecisionGateTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ModelAnswer, OnlyAnOutrightNoDropsTheFinding) {
  auto gate = localGate();
  ASSERT_TRUE(gate);
  server.enqueue(*GetParam().response);
  EXPECT_EQ(gate(concreteFinding(), sampleDiff(), CancelToken()), GetParam().keep);
  // One request even after the 500 answer: a failed call is not tried again, in line with the zero
  // retries in the request.
  EXPECT_EQ(server.requestCount(), 1U);
}

// The finding is dropped when the answer is complete JSON with the boolean false under "keep". The
// text "no", a missing field, a code fence around the JSON, an answer cut off in mid-string and an
// HTTP error all keep it, so a model that fails or misbehaves cannot hide a finding.
INSTANTIATE_TEST_SUITE_P(
    Answers, ModelAnswer,
    ::testing::Values(
        AnswerCase{"KeepFalse", answer({R"({"keep":false,"reason":"speculative","confidence":0.9})"}), false},
        AnswerCase{"KeepTrue", answer({R"({"keep":true,"reason":"concrete_issue"})"}), true},
        AnswerCase{"KeepAsText", answer({R"({"keep":"no"})"}), true},
        AnswerCase{"NoKeep", answer({R"({"reason":"speculative"})"}), true},
        AnswerCase{"Empty", answer({}), true},
        AnswerCase{"InACodeFence", answer({"```json\n{\"keep\":false}\n```"}), true},
        AnswerCase{"CutOffByTheTokenLimit", answer({R"({"keep":false,"reason":"specul)"}, "length"), true},
        AnswerCase{"ServerError", ScriptedResponse::json(500, R"({"error":{"message":"down"}})"), true},
        AnswerCase{"Unauthorized", ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"), true}),
    [](const auto& info) { return info.param.name; });

TEST_F(PrecisionGateTest, AFindingTheRulesRejectIsDroppedWithoutAskingTheModel) {
  auto gate = localGate();
  ASSERT_TRUE(gate);
  // The server would answer "keep", so a false result below can only come from the rules.
  server.setHandler([](const auto&) { return answer({R"({"keep":true})"}); });
  auto partial = concreteFinding();
  partial.line.reset();  // path and severity without a line
  EXPECT_FALSE(gate(partial, sampleDiff(), CancelToken()));
  auto offDiff = concreteFinding();
  offDiff.line = 7;  // only a removed line has that number
  EXPECT_FALSE(gate(offDiff, sampleDiff(), CancelToken()));
  EXPECT_EQ(server.requestCount(), 0U);
  // The same finding twice is no duplicate: every finding starts with an empty set.
  EXPECT_TRUE(gate(concreteFinding(), sampleDiff(), CancelToken()));
  EXPECT_TRUE(gate(concreteFinding(), sampleDiff(), CancelToken()));
  // Two calls, two requests: the answer to the first finding is not reused for the second.
  EXPECT_EQ(server.requestCount(), 2U);
}

// The server falls silent either before it sends the response head or after the head and one
// comment. The client waits in a different place each time, and cancelling has to work in both.
struct StallCase {
  std::string name;
  bool beforeTheHead;
};

class StalledModel : public PrecisionGateTest, public ::testing::WithParamInterface<StallCase> {};

// A review cancelled while its gate waits on a model that sends nothing more: the gate lets go at
// once, keeping the finding, and drops the request instead of waiting out the idle timeout.
TEST_P(StalledModel, ACancelledRunStopsWaitingOnTheGate) {
  HttpSession::Configuration configuration;
  // Well above the 60 seconds allowed below, so that a gate freed by the timeout cannot pass for
  // one freed by the cancellation. The factory is replaced before localGate(), because the gate
  // gets its provider from it.
  configuration.maximumIdleTimeout = std::chrono::minutes(2);
  factory = std::make_shared<RecordingFactory>(std::make_shared<const HttpSession>(configuration));
  auto gate = localGate();
  ASSERT_TRUE(gate);
  // A line that starts with a colon is a comment in an event stream: bytes arrive, but no event
  // and no text for the gate.
  ScriptedResponse stalled = ScriptedResponse::sse({": thinking\n\n"});
  stalled.ending = ScriptedResponse::Ending::stall;
  stalled.stallBeforeHead = GetParam().beforeTheHead;
  server.enqueue(stalled);

  CancelSource run;
  std::promise<void> cancelled;
  // The gate call below blocks this thread, so the cancellation has to come from another one. It
  // waits for the request to arrive, as an earlier cancel would test a gate that is not yet
  // waiting on the model.
  BackgroundExecutor::shared().post([this, &run, &cancelled] {
    server.waitUntil([](const ScriptedHttpServer& s) { return s.requestCount() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the gate is waiting by now
    run.cancel();
    cancelled.set_value();
  });
  const auto started = std::chrono::steady_clock::now();
  // True means that the finding is kept although the model gave no answer.
  EXPECT_TRUE(gate(concreteFinding(), sampleDiff(), run.token()));
  const auto waited = std::chrono::steady_clock::now() - started;
  // The posted task uses run and cancelled by reference, so the test must not leave their scope
  // before the task has signalled.
  cancelled.get_future().wait();
  EXPECT_LT(waited, std::chrono::seconds(60)) << "the gate waited for the idle timeout";
  EXPECT_TRUE(server.waitUntil([](const ScriptedHttpServer& s) { return s.clientDisconnects() == 1; }))
      << "the request is dropped";
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledModel,
                         ::testing::Values(StallCase{"BeforeTheHead", true}, StallCase{"AfterTheHead", false}),
                         [](const auto& info) { return info.param.name; });

struct EvidenceCase {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::int64_t> line;
  std::string evidence;
};

class Evidence : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(Evidence, ShowsTheHunksAroundTheFinding) {
  // Path and line are the fields replaced here; the other fields have no part in the expected
  // evidence.
  auto finding = concreteFinding();
  finding.path = GetParam().path;
  finding.line = GetParam().line;
  EXPECT_EQ(AppGate::diffEvidence(finding, sampleDiff()), GetParam().evidence);
}

// A line of evidence is a marker, the new line number and the text. A removed line has no new
// number and shows a dash in its place, hence "--:". The line is looked up among old and new
// numbers alike: 7 finds the second hunk through its removed line, and 20 finds the third through
// the old number of its context line. Without a line the first two hunks are shown, and a line
// found nowhere, such as 500, gives the first.
INSTANTIATE_TEST_SUITE_P(
    Findings, Evidence,
    ::testing::Values(
        EvidenceCase{"NoPathListsEveryFile", std::nullopt, 3, "- src/app.ts\n- README.md"},
        EvidenceCase{"PathNotInDiff", "src/other.ts", 3, "File not present in diff: src/other.ts"},
        EvidenceCase{"NoLineFirstTwoHunks", "src/app.ts", std::nullopt,
                     " 1: import a\n+2: import b\n--: const x = list[0];\n+8: const x = list.at(0);"},
        EvidenceCase{"RemovedLineInTheSecondHunk", "src/app.ts", 7, "--: const x = list[0];\n+8: const x = list.at(0);"},
        EvidenceCase{"NewLineNumber", "src/app.ts", 22, " 21: end\n+22: return x;"},
        EvidenceCase{"OldLineNumberOfAContextLine", "src/app.ts", 20, " 21: end\n+22: return x;"},
        EvidenceCase{"LineInNoHunkGivesTheFirst", "src/app.ts", 500, " 1: import a\n+2: import b"}),
    [](const auto& info) { return info.param.name; });

TEST(PrecisionGateEvidence, AFileWithoutHunksShowsNothingAndLongHunksAreCut) {
  // The file is in the diff but has no hunks, so the result is empty and not the "File not
  // present" text.
  const Diff diff({file("bin.dat", {})});
  auto finding = concreteFinding();
  finding.path = "bin.dat";
  EXPECT_EQ(AppGate::diffEvidence(finding, diff), "");

  std::vector<DiffLine> lines;
  for (int i = 1; i <= 100; ++i) lines.push_back(added(i, "l" + std::to_string(i)));
  const auto evidence = AppGate::hunkEvidence(lines);
  // 80 of the 100 lines remain. They are joined by 79 line breaks with none after the last, and
  // the cut leaves no mark in the text.
  EXPECT_EQ(std::count(evidence.begin(), evidence.end(), '\n'), 79);
  EXPECT_TRUE(evidence.ends_with("\n+80: l80"));
}

TEST(PrecisionGateEvidence, TheUserMessageCarriesTheFindingsSixFieldsAndTheEvidence) {
  auto finding = concreteFinding();
  // A field without a value is left out of the JSON instead of being sent as null, so "title" is
  // missing from the expected text.
  finding.title.reset();
  // The old number 7 selects the second hunk, which is why the evidence shows its two lines and no
  // others.
  finding.line = 7;
  EXPECT_EQ(AppGate::userMessage(finding, sampleDiff()),
            "Finding:\n"
            R"({"kind":"bug","path":"src/app.ts","line":7,"severity":"warning",)"
            R"("body":"Crashes when the list is empty: at(0) returns undefined and x.length throws."})"
            "\n\nDiff evidence:\n"
            "--: const x = list[0];\n+8: const x = list.at(0);");
}

}  // namespace
}  // namespace quorvex
