/*
 * Builds the pieces that let an agent review run from end to end without a real agent service. A
 * review is stored in a private copy of a migrated database, a scripted agent replays JSON steps
 * as its answer, and a live connection factory maps reviewer names to those scripts.
 * `controllerDependencies` joins the three into the input of a controller. Tests then read the
 * outcome back through the same repositories the run wrote to. Scripts have to be registered
 * before a run asks for them, and the texts in the steps, the findings and the diff are chosen to
 * match each other.
 */
#include "AgentReviewTestSupport.h"

#include "CoreDomain/Repo.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PlatformFoundation/Time.h"

#include <filesystem>

namespace quorvex::testing {

namespace {

// Migrating is slow under the sanitizers: one database is migrated per test binary and copied.
const std::filesystem::path& migratedDatabaseFolder() {
  // The folder is declared before `migrated` because the initializer below opens a database in it.
  // As a static it lives until the process ends, so later fixtures can still copy from it.
  static const TemporaryDirectory folder("quorvex-agent-review-template");
  static const bool migrated = [] {
    (void)AppDatabase::open(folder.path() / "app.sqlite");
    return true;
  }();
  (void)migrated;
  return folder.path();
}

// Copies every file in the template folder, not just app.sqlite, so anything the database left
// beside it comes along. `copy_file` throws when the target exists, so `into` must not already
// hold a copy.
std::shared_ptr<AppDatabase> copyOfMigratedDatabase(const std::filesystem::path& into) {
  std::filesystem::create_directories(into);
  for (const auto& entry : std::filesystem::directory_iterator(migratedDatabaseFolder())) {
    std::filesystem::copy_file(entry.path(), into / entry.path().filename());
  }
  return AppDatabase::open(into / "app.sqlite");
}

Review storedReviewOf(const RepoID& repoId) {
  return Review(ReviewID::random(), repoId, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::pending, now(),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
}

}  // namespace

// Members initialize in the order the header declares them: the folder exists before the database
// is copied into it, and the database before the repositories that share it. Destruction runs in
// reverse, so the folder goes last.
ReviewDatabase::ReviewDatabase()
    : database(copyOfMigratedDatabase(folder.path() / "db")),
      reviews(std::make_shared<ReviewsRepositoryLive>(database)),
      overview(std::make_shared<ReviewOverviewRepositoryLive>(database)),
      agentSessions(std::make_shared<AgentReviewSessionsRepositoryLive>(database)),
      comments(std::make_shared<CommentsRepositoryLive>(database)),
      review(storedReviewOf(RepoID::random())) {
  Repo repo(review.repoId, "repo", {0x01}, "main", now(), std::nullopt, std::nullopt);
  // The repo row goes in before the review, whose `repoId` refers to it.
  ReposRepositoryLive(database).insert(repo);
  reviews->create(review, {});
}

AgentReviewRun ReviewDatabase::run(bool storeComments) const {
  return AgentReviewRun(reviews, overview, agentSessions, storeComments ? comments : nullptr);
}

// Reads the stored row again. The `review` member keeps the state it had at construction and does
// not show what a run has changed since.
Review ReviewDatabase::storedReview() const { return reviews->review(review.id).value(); }

std::vector<AgentReviewSession> ReviewDatabase::sessions() const { return agentSessions->sessions(review.id); }

std::vector<AgentTranscriptEntry> ReviewDatabase::transcript(const AgentReviewSessionID& session) const {
  return agentSessions->transcriptEntries(session);
}

// Takes only the first value of the observation, which is the state at the time of the call. Call
// it again after a run to see newer data.
std::optional<ReviewSummary> ReviewDatabase::summary() const {
  auto overviewStream = overview->observeOverview(review.id);
  auto first = overviewStream.next();
  return first ? first->summary : std::nullopt;
}

// An empty result means either that the stream gave no value or that the review has no
// annotations.
std::vector<ReviewAnnotation> ReviewDatabase::annotations() const {
  auto overviewStream = overview->observeOverview(review.id);
  auto first = overviewStream.next();
  return first ? first->annotations : std::vector<ReviewAnnotation>{};
}

Diff reviewedDiff() {
  Hunk hunk(1, 1,
            {DiffLine(DiffLine::Kind::context, "1", 1, 1), DiffLine(DiffLine::Kind::context, "2", 2, 2),
             DiffLine(DiffLine::Kind::removed, "3", 3, std::nullopt),
             DiffLine(DiffLine::Kind::added, "three", std::nullopt, 3), DiffLine(DiffLine::Kind::context, "4", 4, 4)});
  return Diff({DiffFile("src/a.txt", std::nullopt, {hunk}, DiffFile::Status::modified, false)});
}

namespace agentStep {

namespace {
Json update(Json body) { return Json{{"update", std::move(body)}}; }
// For example, kind "agent_message_chunk" and text "hi" give
// {"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"}}}.
Json textChunk(const char* kind, const std::string& text) {
  return update(Json{{"sessionUpdate", kind}, {"content", Json{{"type", "text"}, {"text", text}}}});
}
}  // namespace

Json message(const std::string& text) { return textChunk("agent_message_chunk", text); }

Json thought(const std::string& text) { return textChunk("agent_thought_chunk", text); }

Json plan(const std::vector<std::pair<std::string, std::string>>& contentAndStatus) {
  Json entries = Json::array();
  for (const auto& [content, status] : contentAndStatus) {
    entries.push_back(Json{{"content", content}, {"priority", "high"}, {"status", status}});
  }
  return update(Json{{"sessionUpdate", "plan"}, {"entries", entries}});
}

Json toolCall(const std::string& id, const std::string& title, const std::string& kind, const std::string& status,
              const std::string& path, int line) {
  return update(Json{{"sessionUpdate", "tool_call"},
                     {"toolCallId", id},
                     {"title", title},
                     {"kind", kind},
                     {"status", status},
                     {"locations", Json::array({Json{{"path", path}, {"line", line}}})}});
}

// Carries only the id and the new status, so the id must be that of an earlier `toolCall`, which
// supplied the title and location.
Json toolUpdate(const std::string& id, const std::string& status) {
  return update(Json{{"sessionUpdate", "tool_call_update"}, {"toolCallId", id}, {"status", status}});
}

// This step has a top-level "permission" key instead of the "update" wrapper. It always names tool
// call t1, so place it after a `toolCall` with that id.
Json permission() {
  return Json{{"permission",
               Json{{"toolCall", Json{{"toolCallId", "t1"}, {"title", "Edit src/a.txt"}, {"status", "pending"}}},
                    {"options", Json::array({Json{{"optionId", "allow"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                             Json{{"optionId", "deny"}, {"name", "Deny"}, {"kind", "reject_once"}}})}}}};
}

}  // namespace agentStep

std::string agentScript(const std::vector<Json>& steps, const Json& extra) {
  Json script = extra;
  // Set after copying `extra`, so the steps replace any "prompt" member that `extra` brings along.
  script["prompt"] = Json(steps);
  return writeJson(script);
}

std::string findingsReply() {
  return "Reviewed the change.\n```json\n"
         R"({"title":"Agent title","summary":"Agent summary","findings":[)"
         R"({"kind":"bug","path":"src/a.txt","line":3,"severity":"suggestion","title":"Three","body":"Spelled out","targetCode":"three"},)"
         R"({"kind":"note","title":"Arch","body":"Split it"}]})"
         "\n```\n";
}

std::string summaryReply(const std::string& summary) {
  return writeJson(Json{{"summary", summary}, {"findings", Json::array()}});
}

std::vector<Json> fullReviewSteps() {
  const std::string reply = findingsReply();
  // The cut falls inside the fenced JSON, so neither chunk can be parsed alone and the findings
  // appear only once both are joined.
  const std::size_t half = reply.size() / 2;
  return {agentStep::thought("Reading "),
          agentStep::thought("the diff"),
          agentStep::plan({{"Read the change", "completed"}, {"Write findings", "in_progress"}}),
          agentStep::toolCall("t1", "Read src/a.txt", "read", "pending", "src/a.txt", 3),
          agentStep::toolUpdate("t1", "in_progress"),
          agentStep::toolUpdate("t1", "completed"),
          agentStep::message(reply.substr(0, half)),
          agentStep::message(reply.substr(half))};
}

ScriptedAgents::ScriptedAgents() {
  AgentReviewConnectionFactoryLive::Dependencies dependencies;
  // The lambdas capture the shared pointers rather than `this`, and look the script up on each
  // call, so scripts added after construction are found. A name with no script gives nullopt.
  dependencies.resolveLaunchSpec = [scripts = scripts_](const ReviewerID& reviewer,
                                                        ReasoningEffort) -> std::optional<ExternalAgentLaunchSpec> {
    auto found = scripts->find(reviewer.rawValue);
    if (found == scripts->end()) return std::nullopt;
    return testing_acp::scriptedAgent(found->second);
  };
  dependencies.prepareLaunchSpec = [scripts = scripts_, preparations = preparations_, gate = gate_](
                                       const ReviewerID& reviewer, ReasoningEffort, AdapterInstallConsent,
                                       const CancelToken&) -> std::optional<ExternalAgentLaunchSpec> {
    // Counted before the gate, so a test can see that a preparation has begun while it is still
    // held.
    ++*preparations;
    // A held preparation waits until `release()`. Afterwards the future stays ready, so later
    // preparations pass straight through even though `held` is still true.
    if (gate->held) gate->opened.wait();
    auto found = scripts->find(reviewer.rawValue);
    if (found == scripts->end()) return std::nullopt;
    return testing_acp::scriptedAgent(found->second);
  };
  dependencies.resolveHostReadTool = [](const ReviewerID&) -> std::optional<std::string> { return std::nullopt; };
  dependencies.resolveRemediation = [](const ReviewerID&) -> std::optional<AgentRemediation> { return std::nullopt; };
  dependencies.log = log_.function();
  dependencies.policy.isEnabled = false;
  factory_ = AgentReviewConnectionFactoryLive::make(std::move(dependencies));
}

// The key is the full reviewer id, such as "acp/scripted". Adding the same id again replaces its
// script.
void ScriptedAgents::add(const std::string& reviewer, std::string script) { (*scripts_)[reviewer] = std::move(script); }

// `progress` is a plain pointer that stays owned by the caller, so the model must outlive the
// controller built from this.
RunAgentReviewController::Dependencies controllerDependencies(const ReviewDatabase& db, const ScriptedAgents& agents,
                                                              testing_acp::ReviewedRepository& repo, ReviewerID reviewer,
                                                              AgentReviewProgressModel* progress,
                                                              std::function<void(const AgentSessionEvent&)> onEvent,
                                                              std::shared_ptr<AgentPermissionBroker> permissionBroker) {
  return RunAgentReviewController::Dependencies{
      .review = db.review,
      .diff = reviewedDiff(),
      .reviewer = std::move(reviewer),
      .displayName = {},
      .workingDirectory = repo.path(),
      .factory = agents.factory(),
      .run = db.run(),
      .fileBroker = repo.fileBroker(),
      .selfReviewComments = {},
      .reasoningEffort = ReasoningEffort::medium,
      .progress = progress,
      .onEvent = std::move(onEvent),
      .permissionBroker = std::move(permissionBroker),
  };
}

}  // namespace quorvex::testing
