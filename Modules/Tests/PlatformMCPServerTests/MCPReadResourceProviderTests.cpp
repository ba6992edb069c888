/*
 * Drives the resource provider mostly through a dispatcher, so the expectations cover what a
 * client receives: exact JSON text, error codes, messages and application codes. Each request
 * builds a new provider and dispatcher around the stores, scope, diff source and subscription
 * registry that the fixture holds, so what lasts between two requests lives in those shared
 * objects. The scope starts with an empty allow list, and a test has to widen it before a stored
 * repository or review can be read. Subscriptions are checked twice over, by the keys in the
 * registry and by the notices that reach the recording sink.
 */
#include "PlatformMCPServer/Read/MCPReadResourceProvider.h"

#include "MCPReadTestSupport.h"
#include "PlatformMCPServer/Read/MCPReadDispatchError.h"
#include "PlatformMCPServer/Read/MCPReadPayloads.h"
#include "PlatformMCPServer/Scope/MCPServerScope.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace quorvex::testing {
namespace mcp_read_resource_provider_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using V = MCPJSONValue;
using Key = MCPReadSubscriptionRegistry::SubscriptionKey;

/// The application's diff source stand-in: a fixed diff, or a failure.
class ScriptedDiffSource final : public MCPReadDiffSource {
 public:
  Diff result;
  // Takes precedence over the result when set. Its text becomes the exception's message, which the
  // tests expect to find again in the client's internal error.
  std::optional<std::string> failure;
  Diff diff(const Review&) override {
    if (failure) throw std::runtime_error(*failure);
    return result;
  }
};

/// An overview store whose stream ends before it delivers anything.
class EndedOverviewStream final : public ReviewOverviewRepository {
 public:
  void saveSummary(const ReviewSummary&) override {}
  void replaceAnnotations(const std::vector<ReviewAnnotation>&, const ReviewID&) override {}
  void appendAnnotation(const ReviewAnnotation&) override {}
  void deleteOverview(const ReviewID&) override {}
  void deleteAnnotations(const std::vector<ReviewAnnotationID>&) override {}
  // Finishing the feed before returning leaves a stream that is already over, so whoever waits for
  // a first snapshot gets the end instead of hanging.
  Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID&) override {
    auto channel = makeChannel<ReviewOverviewSnapshot>();
    channel.feed.finish();
    return std::move(channel.stream);
  }
};

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char may hold.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Builds the whole data member of an error, so comparing against it also proves that the data
// holds nothing besides the code.
V appCode(const char* code) { return V::object({{"quorvexCode", V::string(code)}}); }

class ResourceProvider : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and later ones use earlier ones: the
  // registry needs the stores and the sink, and the review needs the repository's id. Keep that
  // order when adding or moving a member.
  ReadStores stores;
  // The empty allow list admits no repository, so a test that forgets to call allow or allowAll
  // sees refusals or an empty repository list.
  std::shared_ptr<MCPServerScopeStore> scope = std::make_shared<MCPServerScopeStore>(
      std::make_shared<MCPScopeInMemoryPersistence>(), MCPServerScope::allowList({}));
  std::shared_ptr<ScriptedDiffSource> diffSource = std::make_shared<ScriptedDiffSource>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Shared by the providers of successive requests. A subscription made by one request is
  // therefore still there for the next one, although the provider that accepted it is gone.
  std::shared_ptr<MCPReadSubscriptionRegistry> registry = std::make_shared<MCPReadSubscriptionRegistry>(
      stores.comments, stores.overview, stores.reviews, stores.repos, sink);
  // Held separately from the stores and typed as the interface, so a test can give the provider
  // another overview store while the registry and the fixture's own helpers keep the original.
  std::shared_ptr<ReviewOverviewRepository> overviewRepo = stores.overview;
  MCPConnectionContext context{MCPConnectionID{Uuid::random()}, {"client"}, MCPProtocolVersion::latest(), {}};

  Repo repo = stores.storeRepo("quorvex", readAt());
  // The file rows supply the languages in a diff answer: src/a.c has "c", while README.md has a
  // row without a language.
  Review review = stores.storeReview(repo.id, readAt(), ReviewStatus::running, {{"src/a.c", "c"}, {"README.md", std::nullopt}});

  // Reads the fixture's members at the time of the call, so replacing overviewRepo or registry in
  // a test takes effect with the next request. Passing false hands over a null registry, which
  // turns subscriptions off.
  std::shared_ptr<MCPReadResourceProvider> makeProvider(bool withRegistry = true) {
    return std::make_shared<MCPReadResourceProvider>(
        std::make_shared<MCPReadRepoLookupLive>(stores.repos), stores.reviews, stores.comments, overviewRepo, diffSource,
        scope, withRegistry ? registry : nullptr);
  }

  void allow(std::set<std::string> ids) { scope->update(MCPServerScope::allowList(std::move(ids))); }
  void allowAll() { scope->update(MCPServerScope::all()); }

  /// Sends one resource method through a dispatcher, as a client's request would arrive.
  MCPResponse send(const std::string& method, const std::string& uri, bool withRegistry = true,
                   const MCPConnectionContext* as = nullptr) {
    // The dispatcher is built with the fixture's connection id even when the request is sent as
    // another connection. The context passed to dispatch is what tells the connections apart, as
    // the separate subscription limits show.
    MCPDispatcher dispatcher({"quorvex", {}, "1.0"}, MCPServerCapabilities::server(), context.connectionID, nullptr,
                             makeProvider(withRegistry), scope);
    return dispatcher.dispatch({MCPRequestID::integer(1), method, V::object({{"uri", V::string(uri)}})}, as ? *as : context);
  }

  /// The content's text of a successful read; the content's other members are checked too.
  std::string read(const std::string& uri) {
    const auto response = send("resources/read", uri);
    if (response.error) {
      // ADD_FAILURE records the failure and carries on, because the fatal ASSERT macros cannot be
      // used in a function that returns a value. The caller then gets an empty string, which
      // matches none of the expected JSON texts.
      ADD_FAILURE() << uri << ": " << response.error->message;
      return {};
    }
    const auto& contents = *response.result->objectValue()->at("contents").arrayValue();
    EXPECT_EQ(contents.size(), 1U);
    const auto& content = *contents.at(0).objectValue();
    // The answer repeats the address as it was sent, including its letter case and a trailing
    // slash, and not a normalised form of it.
    EXPECT_EQ(*content.at("uri").stringValue(), uri);
    EXPECT_EQ(*content.at("mimeType").stringValue(), "application/json");
    return *content.at("text").stringValue();
  }

  // The counterpart of read for requests that must fail. An unexpected success is recorded as a
  // failure and yields a default error, so the comparisons that follow still run.
  MCPRPCError failure(const std::string& method, const std::string& uri, bool withRegistry = true) {
    const auto response = send(method, uri, withRegistry);
    if (!response.error) {
      ADD_FAILURE() << method << " " << uri << " succeeded";
      return {};
    }
    return *response.error;
  }

  std::string reviewURI(const std::string& suffix = "") const { return "quorvex://review/" + review.id.description() + suffix; }
  // The expected text is compared character by character, so it fixes the alphabetical order of
  // the keys and the escaping of slashes: the branch feature/x appears as feature\/x.
  std::string reviewJSON() const {
    return R"({"branchBase":"main","branchHead":"feature\/x","createdAt":"2025-01-31T09:30:00Z","id":")" +
           review.id.description() + R"(","repoId":")" + repo.id.description() + R"(","status":"running"})";
  }
};

// The scope is still the empty allow list here, and the entry is listed all the same. The scope
// narrows what the list contains when it is read, not whether it is offered.
TEST_F(ResourceProvider, ListsOnlyTheRepositoryListWhateverTheScope) {
  EXPECT_THAT(makeProvider()->listResources(context, {}),
              ElementsAre(MCPResourceListing{"quorvex://repos", "Quorvex repos",
                                             "Repositories visible to the calling client.", "application/json"}));
}

TEST_F(ResourceProvider, TheRepositoryListShowsWhatTheScopeAllowsInStoreOrder) {
  const Repo second = stores.storeRepo("second", readAt(std::chrono::minutes(1)));
  const Repo third = stores.storeRepo("third", readAt(std::chrono::minutes(2)));
  const auto entry = [](const Repo& r) {
    return R"({"defaultBranch":"main","id":")" + r.id.description() + R"(","name":")" + r.name + R"("})";
  };
  // The store lists the most recently added first.
  EXPECT_EQ(read("quorvex://repos"), R"({"repos":[]})");
  // Allow list entries are compared as exact text, so the lower-case spelling of the second id
  // does not admit that repository. The result keeps the store's order, third before the first
  // one, whatever order the ids were given in.
  allow({third.id.description(), repo.id.description(), lowercased(second.id.description())});
  EXPECT_EQ(read("quorvex://repos"), R"({"repos":[)" + entry(third) + "," + entry(repo) + "]}");
  allowAll();
  // A slash after "repos" is accepted and names the same resource.
  EXPECT_EQ(read("quorvex://repos/"), R"({"repos":[)" + entry(third) + "," + entry(second) + "," + entry(repo) + "]}");
}

TEST_F(ResourceProvider, ARepositorysReviewsAreItsNewestHundredOfEveryStatus) {
  const Repo busy = stores.storeRepo("busy");
  const ReviewStatus statuses[] = {ReviewStatus::draft, ReviewStatus::pending, ReviewStatus::running,
                                   ReviewStatus::completed, ReviewStatus::failed};
  // Review i is created i seconds after 09:30:00 and takes status i % 5. The newest hundred are
  // reviews 50 to 149, which hold each of the five statuses twenty times, so a filter on status
  // would show up in the count of distinct values.
  for (int i = 0; i < 150; ++i) stores.storeReview(busy.id, readAt(std::chrono::seconds(i)), statuses[i % 5]);
  allow({busy.id.description()});
  const auto list = parseJson(read("quorvex://repo/" + busy.id.description() + "/reviews"));
  ASSERT_EQ(list["reviews"].size(), 100U);
  std::set<std::string> seen;
  for (const auto& entry : list["reviews"]) seen.insert(entry["status"].get<std::string>());
  EXPECT_EQ(seen.size(), 5U);
  // The newest review comes first: number 149 is 149 seconds, or 2 minutes 29 seconds, after
  // 09:30:00.
  EXPECT_EQ(list["reviews"][0]["createdAt"], "2025-01-31T09:32:29Z");
}

TEST_F(ResourceProvider, ARepositoryWithoutReviewsOrRecordGivesAnEmptyList) {
  allowAll();
  // Under a scope that allows everything, reading an id without a stored repository is no error.
  // Subscribing to such an address is refused, as the table for SubscribingToNothing shows.
  EXPECT_EQ(read("quorvex://repo/" + RepoID::random().description() + "/reviews"), R"({"reviews":[]})");
  EXPECT_EQ(read("quorvex://repo/" + repo.id.description() + "/reviews"), R"({"reviews":[)" + reviewJSON() + "]}");
}

TEST_F(ResourceProvider, AReviewReadsWithItsOverviewAndAnyLetterCaseOfItsId) {
  allow({repo.id.description()});
  // Before a summary is saved its key is missing altogether, while the annotations are present as
  // an empty array.
  EXPECT_EQ(read(reviewURI()), R"({"annotations":[],"review":)" + reviewJSON() + "}");
  const auto first = stores.storeAnnotation(review.id, "First", readAt());
  const auto second = stores.storeAnnotation(review.id, "Second", readAt(std::chrono::seconds(5)));
  stores.overview->saveSummary(ReviewSummary(review.id, "Ok", "openai/gpt-5", 1, 2, std::nullopt, readAt()));
  const auto annotation = [](const ReviewAnnotation& a, const char* at) {
    return R"({"body":"Body","createdAt":")" + std::string(at) + R"(","id":")" + a.id.description() +
           R"(","label":"Tradeoff","title":")" + a.title + R"("})";
  };
  const auto annotations = annotation(first, "2025-01-31T09:30:00Z") + "," + annotation(second, "2025-01-31T09:30:05Z");
  const auto lower = "quorvex://review/" + lowercased(review.id.description());
  // The lower-case address finds the same review, yet the ids inside the payload keep the spelling
  // of the stored ids. Only the body, time and model of the summary reach the client; the other
  // values it was built with do not.
  EXPECT_EQ(read(lower), R"({"annotations":[)" + annotations + R"(],"review":)" + reviewJSON() +
                             R"(,"summary":{"body":"Ok","generatedAt":"2025-01-31T09:30:00Z","model":"openai\/gpt-5"}})");
  EXPECT_EQ(read(reviewURI("/annotations")), R"({"annotations":[)" + annotations + "]}");
}

TEST_F(ResourceProvider, CommentsComeInTheStoresOrder) {
  allow({repo.id.description()});
  EXPECT_EQ(read(reviewURI("/comments")), R"({"comments":[]})");
  const auto later = stores.storeComment(review.id, "src/b.c", 1);
  const auto earlier = stores.storeComment(review.id, "src/a.c", 9);
  const auto entry = [](const Comment& c) {
    // The path is written out with its slash already escaped, since inserting c.filePath directly
    // would give src/a.c where the payload has src\/a.c.
    return R"({"body":"Body","createdAt":"2025-01-31T09:30:00Z","filePath":")" + std::string(c.filePath == "src/a.c" ? "src\\/a.c" : "src\\/b.c") +
           R"(","id":")" + c.id.description() + R"(","kind":"bug","line":)" + std::to_string(c.line) +
           R"(,"reviewer":"openai\/gpt-5","severity":"warning","title":"Title"})";
  };
  EXPECT_EQ(read(reviewURI("/comments")), R"({"comments":[)" + entry(earlier) + "," + entry(later) + "]}");
}

TEST_F(ResourceProvider, TheDiffCarriesTheLanguagesOfTheReviewsFileRows) {
  allow({repo.id.description()});
  // The second file has no file row and therefore no language key. It is also a deleted file,
  // which the answer lists with an omission reason and counts in the hint.
  diffSource->result = Diff({DiffFile("src/a.c", std::nullopt, {Hunk(0, 1, {DiffLine(DiffLine::Kind::added, "x", std::nullopt, 1)})},
                                      DiffFile::Status::added, false),
                             DiffFile("a b.md", std::nullopt, {}, DiffFile::Status::removed, false)});
  const auto fileA = R"({"changeType":"added","hunks":[{"lines":[{"content":"x","kind":"added","newLine":1}],)"
                     R"("newLines":1,"newStart":1,"oldLines":0,"oldStart":0}],"isBinary":false,"language":"c",)"
                     R"("path":"src\/a.c"})";
  const auto hint = R"("hint":"1 file(s) were omitted from the model-facing diff because they are binary, lock, )"
                    R"(deleted, oversized, or beyond the diff budget.")";
  const auto fileB = R"({"changeType":"removed","hunks":[],"isBinary":false,"omissionReason":"wholeFileDeletion","path":"a b.md"})";
  EXPECT_EQ(read(reviewURI("/diff")), std::string(R"({"files":[)") + fileA + "," + fileB + "]," + hint + R"(,"truncated":false})");
  // The hint belongs to the files in the answer, not to the whole diff: src/a.c alone has nothing
  // omitted, so the hint is gone.
  EXPECT_EQ(read(reviewURI("/diff/src/a.c")), std::string(R"({"files":[)") + fileA + R"(],"truncated":false})");
  // The path is percent-decoded before it is looked up, so a%20b.md finds "a b.md".
  EXPECT_EQ(read(reviewURI("/diff/a%20b.md")), std::string(R"({"files":[)") + fileB + "]," + hint + R"(,"truncated":false})");
}

// One failing read. Address and message are functions because the ids are created with the
// fixture, long after the table of parameters has been set up.
struct ErrorCase {
  const char* name;
  /// The address, from the fixture's repository and review ids.
  std::function<std::string(const std::string& repoId, const std::string& reviewId)> uri;
  // False leaves "abc" as the only allowed id, which refuses the stored repository but lets the
  // text "abc" itself through the scope check.
  bool allowAll;
  std::int64_t code;
  std::function<std::string(const std::string& repoId, const std::string& reviewId)> message;
  // When empty, the error must carry no data at all.
  std::optional<const char*> appCode;
};

class ReadErrors : public ResourceProvider, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReadErrors, ReachTheClientWithTheirCodeMessageAndQuorvexCode) {
  if (GetParam().allowAll) allowAll();
  else allow({"abc"});
  // One known file is enough to tell a path that is missing from the diff from a path that is
  // present.
  diffSource->result = Diff({DiffFile("src/a.c", std::nullopt, {}, DiffFile::Status::modified, false)});
  const auto repoId = repo.id.description();
  const auto reviewId = review.id.description();
  const auto error = failure("resources/read", GetParam().uri(repoId, reviewId));
  EXPECT_EQ(error.code, GetParam().code);
  EXPECT_EQ(error.message, GetParam().message(repoId, reviewId));
  if (GetParam().appCode) EXPECT_EQ(error.data, appCode(*GetParam().appCode));
  else EXPECT_EQ(error.data, std::nullopt);
}

auto text(std::string value) {
  return [value](const std::string&, const std::string&) { return value; };
}
auto onReview(std::string suffix) {
  return [suffix](const std::string&, const std::string& reviewId) { return "quorvex://review/" + reviewId + suffix; };
}
// Names the repository by its stored id, even though the client asked for a review and never
// mentioned the repository.
auto refusedRepo() {
  return [](const std::string& repoId, const std::string&) { return "Repo not authorized for this client: " + repoId; };
}

// The cases fix the order of the checks. Scope comes before the UUID check: "abd" is refused as
// unauthorised, while "abc" passes the allow list and only then fails as no UUID. Scope also comes
// before the file lookup, so a missing file in a refused review reports the refusal and does not
// reveal that the file is absent. Messages about a parsed address show it decoded: %61bc becomes
// abc, and src/b%2Ec becomes src/b.c. A bare "/diff/" asks for a file with an empty path, not for
// the whole diff.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadErrors,
    ::testing::Values(
        ErrorCase{"NotAnAddress", text("quorvex://nothing here"), true, -32602,
                  text("Unknown Quorvex resource URI: quorvex://nothing here"), "Quorvex_VALIDATION_FAILED"},
        ErrorCase{"RepoIdNoUUIDUnderAll", text("quorvex://repo/%61bc/reviews"), true, -32602,
                  text("Unknown Quorvex resource URI: quorvex://repo/abc/reviews"), "Quorvex_VALIDATION_FAILED"},
        ErrorCase{"RepoIdOutsideAllowList", text("quorvex://repo/abd/reviews"), false, -32600,
                  text("Repo not authorized for this client: abd"), "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"RepoIdInAllowListButNoUUID", text("quorvex://repo/abc/reviews"), false, -32602,
                  text("Unknown Quorvex resource URI: quorvex://repo/abc/reviews"), "Quorvex_VALIDATION_FAILED"},
        ErrorCase{"LowerCaseRepoIdIsAnotherText",
                  [](const std::string& repoId, const std::string&) {
                    return "quorvex://repo/" + lowercased(repoId) + "/reviews";
                  },
                  false, -32600,
                  [](const std::string& repoId, const std::string&) {
                    // The refusal repeats the id in the client's spelling, here lower case, and
                    // not in the form the store would print.
                    return "Repo not authorized for this client: " + lowercased(repoId);
                  },
                  "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"ReviewIdNoUUID", text("quorvex://review/xyz"), true, -32602, text("Review not found: xyz"),
                  "Quorvex_REVIEW_NOT_FOUND"},
        ErrorCase{"ReviewMissing", text("quorvex://review/00000000-0000-4000-8000-00000000000a/comments"), true, -32602,
                  text("Review not found: 00000000-0000-4000-8000-00000000000a"), "Quorvex_REVIEW_NOT_FOUND"},
        ErrorCase{"RefusedReview", onReview(""), false, -32600, refusedRepo(), "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"RefusedDiff", onReview("/diff"), false, -32600, refusedRepo(), "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"RefusedMissingFile", onReview("/diff/none.c"), false, -32600, refusedRepo(),
                  "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"RefusedComments", onReview("/comments"), false, -32600, refusedRepo(), "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"RefusedAnnotations", onReview("/annotations"), false, -32600, refusedRepo(),
                  "Quorvex_REPO_NOT_AUTHORIZED"},
        ErrorCase{"FileNotInDiff", onReview("/diff/src/b%2Ec"), true, -32602,
                  text("File not present in review diff: src/b.c"), "Quorvex_VALIDATION_FAILED"},
        ErrorCase{"EmptyFilePath", onReview("/diff/"), true, -32602, text("File not present in review diff: "),
                  "Quorvex_VALIDATION_FAILED"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceProvider, FailuresOfTheServicesAreInternalErrorsWithTheirDescription) {
  allowAll();
  diffSource->failure = "repository record is gone";
  // Reading a single file still goes through the diff source, so its exception surfaces here as
  // well.
  auto error = failure("resources/read", reviewURI("/diff/src/a.c"));
  EXPECT_EQ(error, MCPRPCError::internalError("repository record is gone"));
  // The provider of the next request picks up this store. The diff source is still set to fail,
  // but the error of the overview stream is the one reported.
  overviewRepo = std::make_shared<EndedOverviewStream>();
  error = failure("resources/read", reviewURI());
  EXPECT_EQ(error, MCPRPCError::internalError("Observation stream finished without a value"));
}

TEST_F(ResourceProvider, WithoutARegistrySubscriptionsAreNoMethod) {
  // The error is the one for an unknown method, so a client cannot tell a server without
  // subscriptions from one that has never heard of them.
  EXPECT_EQ(failure("resources/subscribe", "quorvex://repos", false), MCPRPCError::methodNotFound("resources/subscribe"));
  EXPECT_EQ(failure("resources/unsubscribe", "quorvex://repos", false),
            MCPRPCError::methodNotFound("resources/unsubscribe"));
  // Reading does not depend on the registry. The list is empty only because the scope still allows
  // nothing.
  EXPECT_EQ(makeProvider(false)->readResource({"quorvex://repos"}, context, {}).text, R"({"repos":[]})");
}

TEST_F(ResourceProvider, SubscribingChecksTheScopeAsAReadWould) {
  allow({"abc"});
  EXPECT_EQ(failure("resources/subscribe", reviewURI("/comments")).code, -32600);
  EXPECT_EQ(failure("resources/subscribe", "quorvex://repo/" + repo.id.description() + "/reviews").code, -32600);
  // An id that names no review has no repository to check against the scope, so the answer is "not
  // found" even under this narrow allow list.
  EXPECT_EQ(failure("resources/subscribe", "quorvex://review/xyz").data, appCode("Quorvex_REVIEW_NOT_FOUND"));
  EXPECT_THAT(registry->subscriptionKeys(), IsEmpty());
  // The repository list belongs to no single repository, so subscribing to it needs no entry in
  // the allow list.
  EXPECT_EQ(send("resources/subscribe", "quorvex://repos").result, V::object());
  EXPECT_THAT(registry->subscriptionKeys(), ElementsAre(Key{"quorvex://repos", context.connectionID.rawValue}));
  // Unsubscribing from something that was never subscribed succeeds without effect.
  EXPECT_EQ(send("resources/unsubscribe", "quorvex://never").result, V::object());
}

// An address with a valid shape that names nothing in the stores, together with the error that
// subscribing to it must give.
struct NamelessCase {
  const char* name;
  /// "{review}" stands for the stored review's id, "{repo}" for its repository's.
  std::string uri;
  std::int64_t code;
  const char* appCode;
};

class SubscribingToNothing : public ResourceProvider, public ::testing::WithParamInterface<NamelessCase> {};

TEST_P(SubscribingToNothing, IsRefusedAndHoldsNothing) {
  allowAll();
  diffSource->result = Diff({DiffFile("src/a.c", std::nullopt, {}, DiffFile::Status::modified, false)});
  auto uri = GetParam().uri;
  // The first pair spells out its type so that the type of the list can be deduced; the second can
  // then be written with plain braces.
  for (const auto& [token, value] : {std::pair<std::string, std::string>{"{review}", review.id.description()},
                                     {"{repo}", repo.id.description()}}) {
    // Replaces the first occurrence only, and leaves an address without the token as it is.
    if (auto at = uri.find(token); at != std::string::npos) uri.replace(at, token.size(), value);
  }
  const auto error = failure("resources/subscribe", uri);
  EXPECT_EQ(error.code, GetParam().code) << error.message;
  EXPECT_EQ(error.data, appCode(GetParam().appCode)) << error.message;
  EXPECT_THAT(registry->subscriptionKeys(), IsEmpty());
}

// Subscribing is stricter than reading for an unknown repository: a read gives an empty list, a
// subscription is refused. The last case shows that the diff itself is consulted, because the
// review exists and only the file is missing.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SubscribingToNothing,
    ::testing::Values(
        NamelessCase{"RepositoryIdThatIsNoUUID", "quorvex://repo/abc/reviews", -32602, "Quorvex_VALIDATION_FAILED"},
        NamelessCase{"UnknownRepository", "quorvex://repo/5B0E6D1C-3F7A-4E2B-9C8D-1A2B3C4D5E6F/reviews", -32602,
                     "Quorvex_VALIDATION_FAILED"},
        NamelessCase{"UnknownReview", "quorvex://review/5B0E6D1C-3F7A-4E2B-9C8D-1A2B3C4D5E6F/comments", -32602,
                     "Quorvex_REVIEW_NOT_FOUND"},
        NamelessCase{"ReviewIdThatIsNoUUID", "quorvex://review/not-a-uuid", -32602, "Quorvex_REVIEW_NOT_FOUND"},
        NamelessCase{"FileNotInTheDiff", "quorvex://review/{review}/diff/src/missing.c", -32602,
                     "Quorvex_VALIDATION_FAILED"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceProvider, SubscribingToATextThatIsNoAddressSucceedsAndHoldsNothing) {
  allowAll();
  for (const auto* uri : {"quorvex://elsewhere", "", "https://example.com/repos", "file:///etc/passwd"})
    EXPECT_EQ(send("resources/subscribe", uri).result, V::object()) << uri;
  EXPECT_THAT(registry->subscriptionKeys(), IsEmpty());
}

TEST_F(ResourceProvider, SubscribingToEveryKindOfResourceThatExistsIsAccepted) {
  allowAll();
  diffSource->result = Diff({DiffFile("src/a.c", std::nullopt, {}, DiffFile::Status::modified, false)});
  // Covers each kind of address once. The repository id is in lower case, which works here because
  // the scope allows everything and does not compare the text with a list.
  const std::vector<std::string> uris{"quorvex://repos", "quorvex://repo/" + lowercased(repo.id.description()) + "/reviews",
                                      reviewURI(), reviewURI("/diff"), reviewURI("/diff/src/a.c"), reviewURI("/comments"),
                                      reviewURI("/annotations")};
  for (const auto& uri : uris) EXPECT_EQ(send("resources/subscribe", uri).result, V::object()) << uri;
  // Each address keeps a key of its own, so the review, its diff and one file of that diff count
  // as three subscriptions.
  EXPECT_EQ(registry->subscriptionKeys().size(), uris.size());
}

TEST_F(ResourceProvider, AConnectionHoldsAtMostTheLimitOfSubscriptions) {
  allowAll();
  // Must happen before the first request, since subscriptions live in the registry and would be
  // lost with the old one. The last argument is the limit for one connection.
  registry = std::make_shared<MCPReadSubscriptionRegistry>(stores.comments, stores.overview, stores.reviews, stores.repos,
                                                           sink, 3);
  const MCPConnectionContext other{MCPConnectionID{Uuid::random()}, {"other"}, MCPProtocolVersion::latest(), {}};
  for (const auto* suffix : {"", "/comments", "/annotations"})
    EXPECT_EQ(send("resources/subscribe", reviewURI(suffix)).result, V::object()) << suffix;
  // Subscribing again to a held address replaces it and is no new subscription.
  EXPECT_EQ(send("resources/subscribe", reviewURI("/comments")).result, V::object());
  const auto refused = failure("resources/subscribe", "quorvex://repos");
  EXPECT_EQ(refused.code, -32600);
  EXPECT_EQ(refused.message,
            "This connection already holds 3 resource subscriptions, the most one connection may hold. Unsubscribe "
            "from one before subscribing to another.");
  EXPECT_EQ(refused.data, appCode("Quorvex_SUBSCRIPTION_LIMIT"));
  // Another connection has a limit of its own, and an unsubscribe makes room.
  EXPECT_EQ(send("resources/subscribe", "quorvex://repos", true, &other).result, V::object());
  EXPECT_EQ(send("resources/unsubscribe", reviewURI()).result, V::object());
  EXPECT_EQ(send("resources/subscribe", "quorvex://repos").result, V::object());
  // The first connection dropped one of its three and added the repository list, which makes three
  // again; the other connection holds one.
  EXPECT_EQ(registry->subscriptionKeys().size(), 4U);
}

TEST_F(ResourceProvider, ASubscribedReviewNotifiesOnChangesUntilItsConnectionIsReleased) {
  allow({repo.id.description()});
  const MCPConnectionContext other{MCPConnectionID{Uuid::random()}, {"other"}, MCPProtocolVersion::latest(), {}};
  const auto uri = reviewURI("/comments");
  EXPECT_EQ(send("resources/subscribe", uri).result, V::object());
  EXPECT_EQ(send("resources/subscribe", uri, true, &other).result, V::object());
  // Subscribing alone must not send a notice; what already exists at that moment is not a change.
  EXPECT_THAT(sink->noticesWithin(std::chrono::milliseconds(150)), IsEmpty());
  stores.storeComment(review.id);
  // One stored comment gives one notice per subscribed connection. The order between connections
  // is not fixed, hence the unordered match.
  EXPECT_THAT(sink->awaitNotices(2), ::testing::UnorderedElementsAre(ReadNotice{uri, context.connectionID.rawValue},
                                                                     ReadNotice{uri, other.connectionID.rawValue}));
  // A newly built provider can release what an earlier one subscribed, because both work on the
  // same registry.
  makeProvider()->releaseSubscriptions(context.connectionID);
  stores.storeComment(review.id);
  EXPECT_THAT(sink->awaitNotices(1), ElementsAre(ReadNotice{uri, other.connectionID.rawValue}));
  // The wait above asks for a single notice, so this further one is needed to catch a late notice
  // to the released connection.
  EXPECT_THAT(sink->noticesWithin(), IsEmpty()) << "nothing for the released connection";
  EXPECT_EQ(send("resources/unsubscribe", uri, true, &other).result, V::object());
  stores.storeComment(review.id);
  EXPECT_THAT(sink->noticesWithin(), IsEmpty());
}

// The lookup accepts an id in either letter case, whereas the allow list of the scope compares the
// exact text. Text that is no UUID gives an empty result, just as an unknown id does.
TEST(MCPReadRepoLookupLive, FindsRepositoriesByIdTextInEitherCase) {
  ReadStores stores;
  const Repo repo = stores.storeRepo();
  MCPReadRepoLookupLive lookup(stores.repos);
  EXPECT_EQ(lookup.repo(lowercased(repo.id.description())), repo);
  EXPECT_EQ(lookup.repo(repo.id.description()), repo);
  EXPECT_EQ(lookup.repo("not-a-uuid"), std::nullopt);
  EXPECT_EQ(lookup.repo(RepoID::random().description()), std::nullopt);
  EXPECT_THAT(lookup.allRepos(), ElementsAre(repo));
}

}  // namespace
}  // namespace quorvex::testing
