/*
 * Checks how a list of reviewers becomes resolved providers and agent connections, and which error
 * comes out when one of them cannot be resolved. The fixture builds a resolver over in-memory
 * fakes for the keychain, the provider factory and the agent connection factory. The fakes record
 * what the resolver asks for, so a test can inspect that after the call returns or throws.
 * Resolvers built within one test share the same fakes, so those records accumulate from call to
 * call.
 */
#include "CoreReviewEngine/ReviewerResolver.h"

#include "ReviewRunnerFixture.h"
#include "ProviderKit/VendorCatalog.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace quorvex {
namespace reviewer_resolver_tests {

// Looks keys up by account alone and ignores the first argument. An absent account gives nullopt,
// while an account stored with an empty string gives an engaged but empty value, so tests can tell
// the two apart.
class MapKeychain final : public KeychainStore {
 public:
  std::map<std::string, std::string> keys;  // by account
  mutable int reads = 0;
  std::optional<Bytes> readData(const std::string&, const std::string& account) const override {
    ++reads;
    auto it = keys.find(account);
    if (it == keys.end()) return std::nullopt;
    return Bytes(it->second.begin(), it->second.end());
  }
  void saveData(const Bytes&, const std::string&, const std::string&) const override {}
  void deleteData(const std::string&, const std::string&) const override {}
};

class NamedFactory final : public ProviderFactory {
 public:
  mutable std::vector<std::string> made;  // "id:key"
  std::shared_ptr<Provider> makeProvider(std::string_view id, const std::string& apiKey,
                                         const std::optional<std::string>&) const override {
    // Returns before recording, so a refused id leaves no entry in made.
    if (id == "unserved") return nullptr;
    made.push_back(std::string(id) + ":" + apiKey);
    return std::make_shared<enginetest::ScriptedProvider>(std::vector<enginetest::ScriptedTurn>{});
  }
};

class AgentFactory final : public AgentReviewConnectionFactory {
 public:
  // Shared ownership keeps each connection alive after a failed resolve, so its calls can still be
  // inspected.
  std::vector<std::shared_ptr<enginetest::ScriptedAgentConnection>> handedOut;
  std::shared_ptr<AgentReviewConnection> connection(const ReviewerID& reviewer, const CancelToken&) override {
    // Throws before the push, so back() remains the last connection that was really handed out.
    if (reviewer.model() == "missing") throw AgentReviewConnectionFactoryError::unknownReviewer(reviewer);
    handedOut.push_back(std::make_shared<enginetest::ScriptedAgentConnection>(enginetest::ScriptedAgentConnection::Script{}));
    return handedOut.back();
  }
  void warm(const std::vector<ReviewerID>&, const std::filesystem::path&, const AgentBrokers&) override {}
  void discardWarmConnections() override {}
  void setReasoningEffort(ReasoningEffort) override {}
  std::optional<std::string> hostReadToolName(const ReviewerID&) const override { return "Read"; }
  std::optional<std::string> displayName(const ReviewerID& reviewer) const override {
    if (reviewer.model() == "claude") return "Claude Code";
    return std::nullopt;
  }
  std::optional<std::string> remediationMessage(const ReviewerID&, const std::exception_ptr&) const override {
    return std::nullopt;
  }
};

// Each descriptor lists a single model, gpt-5, so any other model id, such as o3-mini, is
// unlisted.
ProviderDescriptor descriptor(std::string id, std::string name, std::string account) {
  return ProviderDescriptor{ProviderID(std::move(id)), std::move(name), std::move(account),
                            {ModelInfo{"gpt-5", "GPT-5", 400000, false}}, std::nullopt};
}

class ReviewerResolverTest : public ::testing::Test {
 protected:
  // Two descriptors share the id "openai", but only acct-1 has a key, so choosing the second would
  // change both the display name and the key lookup. "unserved" also uses acct-1, which lets it
  // get past the key check.
  ReviewerResolver resolver(bool withAgents = true, bool withFolder = true) {
    return ReviewerResolver({descriptor("openai", "OpenAI", "acct-1"), descriptor("openai", "Second", "acct-2"),
                             descriptor("blank", "Blank", "acct-blank"), descriptor("unserved", "Unserved", "acct-1")},
                            keychain, factory, "app.quorvex.Quorvex", withAgents ? agents : nullptr,
                            withFolder ? std::optional<std::filesystem::path>("/repo") : std::nullopt, nullptr,
                            ReasoningEffort::low);
  }
  // Returns the error by value so it can be compared with EXPECT_EQ. Other exception types
  // propagate and fail the test. ADD_FAILURE is used because fatal assertions need a void
  // function, so a value must still be returned afterwards.
  template <typename F>
  ReviewerResolutionError resolutionError(F&& call) {
    try {
      call();
    } catch (const ReviewerResolutionError& e) {
      return e;
    }
    ADD_FAILURE() << "no ReviewerResolutionError";
    return ReviewerResolutionError::unknownProvider("");
  }

  std::shared_ptr<MapKeychain> keychain = [] {
    auto k = std::make_shared<MapKeychain>();
    k->keys = {{"acct-1", " key with blanks "}, {"acct-blank", ""}};
    return k;
  }();
  std::shared_ptr<NamedFactory> factory = std::make_shared<NamedFactory>();
  std::shared_ptr<AgentFactory> agents = std::make_shared<AgentFactory>();
};

TEST_F(ReviewerResolverTest, ResolvesModelsAndAgentsInOrder) {
  auto resolved = resolver().resolve({Reviewer("acp", "claude", VendorID("stale")), Reviewer("openai", "gpt-5", VendorID("x")),
                                      Reviewer("openai", "o3-mini", VendorID::unknown())});
  // Must be an ASSERT, since the lines below index the vector.
  ASSERT_EQ(resolved.size(), 3U);
  EXPECT_TRUE(resolved[0].isAgent());
  EXPECT_EQ(resolved[0].displayName, "Claude Code");  // the agent's name, not its id
  EXPECT_EQ(resolved[0].agentHostReadTool, std::optional<std::string>("Read"));
  EXPECT_EQ(resolved[0].agentWorkingDirectory, std::optional<std::filesystem::path>("/repo"));
  EXPECT_FALSE(resolved[0].agentFileBroker);
  EXPECT_EQ(resolved[0].reviewer.vendor, VendorID::unknown());
  // The first descriptor with the id wins; the key is used untrimmed; the vendor is recomputed.
  EXPECT_EQ(resolved[1].displayName, "[OpenAI] GPT-5");
  EXPECT_EQ(resolved[1].reviewer.vendor, VendorCatalog::openai());
  EXPECT_FALSE(resolved[1].supportsTools);  // the listed model's own flag
  // An unlisted model still resolves, with its raw id shown in place of a model name.
  EXPECT_EQ(resolved[2].displayName, "[OpenAI] o3-mini");
  EXPECT_EQ(resolved[2].reasoningEffort, ReasoningEffort::low);
  // One provider is made per model reviewer, even when both use the same id, and the agent adds
  // none. The blanks around the key survive: "openai" + ":" + " key with blanks ".
  EXPECT_EQ(factory->made, (std::vector<std::string>{"openai: key with blanks ", "openai: key with blanks "}));
  EXPECT_TRUE(resolver().resolve({}).empty());
}

TEST_F(ReviewerResolverTest, Failures) {
  EXPECT_EQ(resolutionError([&] { (void)resolver().resolve({Reviewer("nope", "m", VendorID::unknown())}); }),
            ReviewerResolutionError::unknownProvider("nope"));
  // The account exists but holds an empty key, which counts as missing. This error carries the
  // display name, whereas unknownProvider carries the id.
  EXPECT_EQ(resolutionError([&] { (void)resolver().resolve({Reviewer("blank", "m", VendorID::unknown())}); }),
            ReviewerResolutionError::missingKey("Blank"));
  // The key is found here, so the error comes from the factory returning null.
  EXPECT_EQ(resolutionError([&] { (void)resolver().resolve({Reviewer("unserved", "m", VendorID::unknown())}); }),
            ReviewerResolutionError::unknownProvider("unserved"));
  // An agent needs both a connection factory and a folder; lacking either gives the same error.
  EXPECT_EQ(resolutionError([&] { (void)resolver(false).resolve({Reviewer("acp", "claude", VendorID::unknown())}); }),
            ReviewerResolutionError::agentContextUnavailable("acp/claude"));
  EXPECT_EQ(resolutionError([&] { (void)resolver(true, false).resolve({Reviewer("acp", "claude", VendorID::unknown())}); }),
            ReviewerResolutionError::agentContextUnavailable("acp/claude"));
}

TEST_F(ReviewerResolverTest, AProviderWhoseBaseURLDoesNotParseIsRefusedBeforeAnyProviderIsMade) {
  // A space in the host, a letter in the port and an unclosed IPv6 bracket.
  for (const char* url : {"https://exa mple.com/v1", "http://localhost:80a/v1", "http://[::1"}) {
    // acct-1 has a key, so a missing key cannot be what causes the refusal.
    ProviderDescriptor typo = descriptor("openai-compatible.t", "Local", "acct-1");
    typo.baseURL = url;
    ReviewerResolver withTypo({typo}, keychain, factory, "app.quorvex.Quorvex", nullptr, std::nullopt, nullptr,
                              ReasoningEffort::low);
    EXPECT_EQ(resolutionError([&] { (void)withTypo.resolve({Reviewer("openai-compatible.t", "m", VendorID::unknown())}); }),
              ReviewerResolutionError::invalidBaseURL("Local", url));
  }
  EXPECT_TRUE(factory->made.empty());
}

TEST_F(ReviewerResolverTest, AFailurePartWayClosesTheAgentConnectionsAlreadyObtained) {
  EXPECT_THROW((void)resolver().resolve({Reviewer("acp", "claude", VendorID::unknown()),
                                         Reviewer("acp", "codex", VendorID::unknown()),
                                         Reviewer("nope", "m", VendorID::unknown())}),
               ReviewerResolutionError);
  ASSERT_EQ(agents->handedOut.size(), 2U);
  // Comparing the whole call list proves that each connection was closed exactly once and used for
  // nothing else.
  for (const auto& connection : agents->handedOut) EXPECT_EQ(connection->calls(), std::vector<std::string>{"close"});
  // "claude" becomes the third connection handed out, then "missing" throws. The factory's own
  // exception type reaches the caller, and the connection already obtained is still closed.
  EXPECT_THROW((void)resolver().resolve({Reviewer("acp", "claude", VendorID::unknown()),
                                         Reviewer("acp", "missing", VendorID::unknown())}),
               AgentReviewConnectionFactoryError);
  EXPECT_EQ(agents->handedOut.back()->calls(), std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace quorvex
