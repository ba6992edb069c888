#include "RunControllerFixture.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Time.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

namespace quorvex::testing {
namespace {

std::string appSource(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    text += (feature && i == 5) ? std::string("int v5 = 500;\n")
                                : "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  return text;
}

std::string event(const Json& choice) {
  Json chunk = Json::object();
  chunk["choices"] = Json::array();
  chunk["choices"].push_back(choice);
  return "data: " + writeJson(chunk) + "\n\n";
}

}  // namespace

std::optional<KeychainStore::Bytes> MemoryKeychain::readData(const std::string& service,
                                                             const std::string& account) const {
  std::lock_guard lock(mutex_);
  const auto found = items_.find(service + "\n" + account);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void MemoryKeychain::saveData(const Bytes& data, const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  items_[service + "\n" + account] = data;
}

void MemoryKeychain::deleteData(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  items_.erase(service + "\n" + account);
}

ScriptedResponse textAnswer(const std::string& text) {
  Json choice = Json::object();
  choice["delta"] = Json::object();
  choice["delta"]["content"] = text;
  return ScriptedResponse::sse({event(choice), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n",
                                "data: [DONE]\n\n"});
}

ScriptedResponse toolCallAnswer(const std::string& id, const std::string& name, const std::string& argumentsJSON) {
  Json call = Json::object();
  call["index"] = 0;
  call["id"] = id;
  call["type"] = "function";
  call["function"] = Json::object();
  call["function"]["name"] = name;
  call["function"]["arguments"] = argumentsJSON;
  Json choice = Json::object();
  choice["delta"] = Json::object();
  choice["delta"]["tool_calls"] = Json::array();
  choice["delta"]["tool_calls"].push_back(call);
  return ScriptedResponse::sse(
      {event(choice), "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n", "data: [DONE]\n\n"});
}

std::string reviewEnvelope(const std::string& title) {
  Json finding = Json::object();
  finding["kind"] = "bug";
  finding["path"] = "src/app.c";
  finding["line"] = 5;
  finding["severity"] = "suggestion";
  finding["title"] = title;
  finding["body"] = "v5 became 500.";
  finding["targetCode"] = "int v5 = 500;";
  Json answer = Json::object();
  answer["title"] = "Review";
  answer["summary"] = "One change.";
  answer["findings"] = Json::array();
  answer["findings"].push_back(finding);
  answer["readiness"] = "minorComments";
  return "```json\n" + writeJson(answer) + "\n```";
}

Reviewer scriptedReviewer(const std::string& model) {
  return Reviewer(RunControllerFixture::providerId, model, VendorID::unknown());
}

RunControllerFixture::RunControllerFixture()
    : database(AppDatabase::makeInMemory()),
      reviews(std::make_shared<ReviewsRepositoryLive>(database)),
      comments(std::make_shared<CommentsRepositoryLive>(database)),
      overview(std::make_shared<ReviewOverviewRepositoryLive>(database)),
      bookmarks(std::make_shared<BookmarkStoreLive>()),
      git(std::make_shared<GitServiceLibgit2>()),
      search(std::make_shared<RepoSearchLibgit2>("/usr/bin/git")),
      reader(std::make_shared<FileContentReaderLive>()),
      keychain(std::make_shared<MemoryKeychain>()),
      review(ReviewID::random(), RepoID::random(), "main", "feature", std::nullopt, std::nullopt,
             ReviewStatus::pending, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
             ReviewMode::sequential) {
  widgetTestApplication();
  repo.write("src/app.c", appSource(false)).commit("base");
  repo.checkoutNewBranch("feature");
  repo.write("src/app.c", appSource(true)).commit("change");
  bookmark = bookmarks->makeBookmark(repo.path());
  diff = git->diff(git->open(repo.path()), "main", "feature", 3);
  ReposRepositoryLive(database).insert(Repo(review.repoId, "fixture", bookmark, "main", now(), std::nullopt, std::nullopt));
  reviews->create(review, {});
  server.setHandler([this](const RecordedRequest& request) {
    const Json body = parseJson(request.body);
    const std::string model = body.contains("model") ? body["model"].get<std::string>() : "";
    ModelTurn turn;
    {
      std::lock_guard lock(mutex_);
      auto& received = requests_[model];
      received.push_back(request.body);
      const auto found = scripts_.find(model);
      if (found == scripts_.end() || found->second.empty()) return ScriptedResponse::json(404, "{}");
      turn = found->second[std::min(received.size(), found->second.size()) - 1];
    }
    return turn();
  });
}

RunControllerFixture::~RunControllerFixture() = default;

ProviderDescriptor RunControllerFixture::provider(const std::vector<std::string>& models) const {
  ProviderDescriptor descriptor{ProviderID(providerId), "First", providerId, {}, server.url("/v1")};
  for (const std::string& model : models) descriptor.models.push_back(ModelInfo{model, model, std::nullopt, true});
  return descriptor;
}

RunDiffReviewController::Dependencies RunControllerFixture::dependencies(std::vector<Reviewer> reviewers,
                                                                         ReviewMode mode,
                                                                         const std::vector<std::string>& models) {
  keychain->saveString("test-key", bundleID, providerId);
  return RunDiffReviewController::Dependencies{
      .review = review,
      .reviewsRepo = reviews,
      .commentsRepo = comments,
      .userCommentsRepo = nullptr,
      .overviewRepo = overview,
      .bookmarks = bookmarks,
      .bookmark = bookmark,
      .git = git,
      .repoSearch = search,
      .fileReader = reader,
      .keychain = keychain,
      .providers = std::make_shared<ProviderFactoryLive>(8),
      .bundleID = bundleID,
      .model = models.empty() ? "solo-model" : models.front(),
      .reviewers = std::move(reviewers),
      .mode = mode,
      .providerCatalog = {provider(models)},
  };
}

void RunControllerFixture::script(const std::string& model, std::vector<ModelTurn> turns) {
  std::lock_guard lock(mutex_);
  scripts_[model] = std::move(turns);
}

std::vector<std::string> RunControllerFixture::requestsFor(const std::string& model) const {
  std::lock_guard lock(mutex_);
  const auto found = requests_.find(model);
  return found == requests_.end() ? std::vector<std::string>{} : found->second;
}

bool RunControllerFixture::runToEnd(RunDiffReviewController& controller, const Diff& diff) {
  bool ended = false;
  controller.start(diff, std::nullopt, [&] { ended = true; });
  return QTest::qWaitFor([&] { return ended; }, 30000);
}

Review RunControllerFixture::storedReview() const { return *reviews->review(review.id); }

std::vector<Comment> RunControllerFixture::storedComments() const { return comments->comments(review.id); }

}  // namespace quorvex::testing
