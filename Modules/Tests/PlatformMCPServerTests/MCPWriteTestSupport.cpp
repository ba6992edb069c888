#include "MCPWriteTestSupport.h"

#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/TemporaryDirectory.h"

#include <exception>

namespace quorvex::testing {

std::optional<Repo> StandInRepoLookup::repo(const std::string& id) {
  // Recorded before `fail` and before parsing, so a text that is no repository id still counts as
  // a question.
  asked.push_back(id);
  if (fail) fail();
  auto parsed = RepoID::parse(id);
  if (!parsed) return std::nullopt;
  for (const Repo& r : repos) {
    if (r.id == *parsed) return r;
  }
  return std::nullopt;
}

std::vector<Repo> StandInRepoLookup::allRepos() {
  // Unlike repo(), this leaves no trace in `asked`.
  if (fail) fail();
  return repos;
}

bool StandInScope::isAuthorized(const std::string& repoID, const MCPConnectionContext&) {
  asked.push_back(repoID);
  // `allowed` matters once `all` is false, and it compares id texts exactly, so another spelling
  // of the same id is refused.
  return all || allowed.count(repoID) != 0;
}

ReviewID RecordingLauncher::launchReview(const MCPReviewLaunchRequest& request) {
  // Recorded before `fail` runs: a failing launch shows up here but leaves no row in the store.
  launches.push_back(request);
  if (fail) fail();
  Review review(ReviewID::random(), request.repo.id, request.base, request.head, std::nullopt, std::nullopt,
                ReviewStatus::running, now(), std::nullopt, request.title, request.prompt, std::nullopt,
                ReviewMode::sequential);
  reviews_->create(review, {});
  return review.id;
}

void RecordingLauncher::finalizeReview(const ReviewID& id, const std::optional<std::string>& summary,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& title, const MCPConnectionID& connection) {
  finalizes.push_back({id, summary, model, title, connection});
  if (fail) fail();
  reviews_->updateStatus(ReviewStatus::completed, now(), id);
}

MCPResourceContent ScriptedResources::readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                                   const CancelToken&) {
  reads.push_back(read.uri);
  callers.push_back(context);
  auto it = documents.find(read.uri);
  if (it == documents.end()) {
    // `missing` is meant to throw its own error; when it is unset or returns, the runtime_error
    // below ends the call instead.
    if (missing) missing(read.uri);
    throw std::runtime_error("no document for " + read.uri);
  }
  return {read.uri, "application/json", it->second};
}

namespace {

/// One migrated database file for the whole binary: migrating is slow under the sanitizers, and
/// every test works on fresh ids.
std::shared_ptr<AppDatabase> sharedDatabase() {
  // Statics are destroyed in reverse order, so the folder has to be declared before the database
  // to outlive it.
  static const TemporaryDirectory folder("quorvex-mcp-write");
  static const std::shared_ptr<AppDatabase> database = AppDatabase::open(folder.path() / "app.sqlite");
  return database;
}

}  // namespace

WriteToolsTest::WriteToolsTest()
    : database(sharedDatabase()),
      reviews(std::make_shared<ReviewsRepositoryLive>(database)),
      comments(std::make_shared<CommentsRepositoryLive>(database)),
      overviews(std::make_shared<ReviewOverviewRepositoryLive>(database)),
      launcher(std::make_shared<RecordingLauncher>(reviews)),
      invoker(std::make_shared<MCPWriteToolInvoker>(lookup, launcher, reviews, comments, overviews, scope, resources,
                                                    options)),
      context{MCPConnectionID(Uuid::random()), {"client"}, MCPProtocolVersion::latest(), {}} {}

MCPToolResult WriteToolsTest::call(const std::string& name, const std::optional<std::string>& arguments) {
  std::optional<MCPJSONValue> value;
  // nullopt leaves the arguments absent, while the text "null" gives a present JSON null; tools
  // can treat the two differently.
  if (arguments) value = MCPJSONValue::fromJson(parseJson(*arguments));
  return invoker->callTool(MCPToolCall{name, value}, context, CancelToken());
}

std::string WriteToolsTest::text(const std::string& name, const std::optional<std::string>& arguments) {
  MCPToolResult result = call(name, arguments);
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.content.size(), 1U);
  return result.content.empty() ? std::string() : result.content.front().text;
}

ThrownError WriteToolsTest::error(const std::string& name, const std::optional<std::string>& arguments) {
  try {
    (void)call(name, arguments);
  } catch (const MCPRPCErrorConvertible& e) {
    // The interface need not derive from std::exception, so what() is reached by a cross-cast and
    // stays empty when that fails.
    const auto* described = dynamic_cast<const std::exception*>(&e);
    return {e.rpcError(), described != nullptr ? described->what() : "", true};
  } catch (const std::exception& e) {
    return {MCPRPCError::internalError(e.what()), e.what(), false};
  }
  // Recorded without leaving the test, so the caller goes on with a default ThrownError.
  ADD_FAILURE() << name << " succeeded";
  return {};
}

Repo WriteToolsTest::addRepo(const std::string& name) {
  Repo repo(RepoID::random(), name, {0x01}, "main", now(), std::nullopt, std::nullopt);
  ReposRepositoryLive(database).insert(repo);
  // The lookup does not read the database, so the repository has to be put in both places.
  lookup->repos.push_back(repo);
  return repo;
}

Review WriteToolsTest::addReview(const Repo& repo, ReviewStatus status) {
  Review review(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt, status, now(),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
  reviews->create(review, {});
  return review;
}

Comment WriteToolsTest::addComment(const Review& review, const std::string& path, std::int64_t line) {
  Comment comment(CommentID::random(), review.id, path, line, CommentSeverity::warning, CommentKind::bug, "Title",
                  "Body", std::nullopt, std::nullopt, std::nullopt, std::nullopt, now());
  comments->insert({comment});
  return comment;
}

std::string rpcErrorText(const MCPRPCError& error) {
  Json object = Json::object();
  object["code"] = error.code;
  object["message"] = error.message;
  if (error.data) object["data"] = error.data->toJson();
  return writeJson(object, {.sortKeys = true});
}

}  // namespace quorvex::testing
