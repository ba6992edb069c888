/*
 * Plays scripted answers to the review runner and builds the setting it runs in. Both doubles fill
 * a channel before they return its stream, then fail it, finish it, or keep its feed so that the
 * consumer has to wait. What they record sits behind a mutex and is handed out as copies, because
 * the runner may use other threads. RunFixture combines a repository and an in-memory database
 * shared within the process with a review row of its own, and runner() passes its services to a
 * DiffReviewRunner. The JSON helpers write the answers that the scripted chunks carry.
 */
#include "ReviewRunnerFixture.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PlatformFoundation/Json.h"

#include <chrono>
#include <utility>

namespace quorvex::enginetest {

// Ends the streams that were left open, so a consumer still waiting on one is released.
ScriptedProvider::~ScriptedProvider() {
  for (auto& feed : hung_) feed.finish();
}

ChatStream ScriptedProvider::stream(const ChatRequest& request) const {
  ScriptedTurn turn;
  {
    // The number of requests seen so far picks the turn: the first request takes turns_[0], the
    // third turns_[2]. Past the script, turn keeps its defaults and the stream ends empty. Reading
    // the index and recording the request under one lock keeps two concurrent requests from taking
    // the same turn.
    std::lock_guard lock(mutex_);
    const std::size_t index = requests_.size();
    requests_.push_back(request);
    if (index < turns_.size()) turn = turns_[index];
  }
  // Called with the mutex released, so the callback may itself call requests(), which takes the
  // same non-recursive mutex.
  if (turn.onRequest) turn.onRequest(request);
  auto channel = makeChannel<ChatChunk>();
  for (const auto& chunk : turn.chunks) channel.feed.push(chunk);
  // An error takes precedence over hang when a turn sets both.
  if (turn.error) {
    channel.feed.fail(turn.error);
  } else if (turn.hang) {
    std::lock_guard lock(mutex_);
    // Keeping the feed leaves the stream open and lets hungStreamsTerminated() ask later whether
    // the consumer has gone.
    hung_.push_back(channel.feed);
  } else {
    channel.feed.finish();
  }
  return std::move(channel.stream);
}

std::vector<ChatRequest> ScriptedProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Also true when no turn was left hanging, so scripts without a hang pass this check.
bool ScriptedProvider::hungStreamsTerminated() const {
  std::lock_guard lock(mutex_);
  for (const auto& feed : hung_) {
    if (!feed.isTerminated()) return false;
  }
  return true;
}

std::vector<ChatChunk> answerChunks(const std::string& text, std::size_t pieceSize, std::optional<TokenUsage> usage,
                                    FinishReason finish) {
  std::vector<ChatChunk> chunks;
  // Cuts by bytes: 20 bytes in pieces of 7 give 7, 7 and 6. pieceSize must be above zero, or the
  // loop would not advance. An empty text adds no text chunk.
  for (std::size_t i = 0; i < text.size(); i += pieceSize) chunks.push_back(ChatChunk::text(text.substr(i, pieceSize)));
  if (usage) chunks.push_back(ChatChunk::usage(*usage));
  chunks.push_back(ChatChunk::finish(finish));
  return chunks;
}

std::vector<ChatChunk> toolCallChunks(const std::vector<ToolCall>& calls, const std::string& lead) {
  std::vector<ChatChunk> chunks;
  if (!lead.empty()) chunks.push_back(ChatChunk::text(lead));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
    // The cut falls inside the JSON on purpose of joining: {"path":""} has 11 bytes, so the
    // fragments are {"pat and h":""}, and neither can be parsed alone.
    const auto half = call.argumentsJSON.size() / 2;
    chunks.push_back(ChatChunk::toolCall(
        ToolCallChunk{static_cast<std::int64_t>(i), call.id, call.name, call.argumentsJSON.substr(0, half)}));
    // The second fragment carries neither id nor name; the shared index alone ties it to the
    // first.
    chunks.push_back(
        ChatChunk::toolCall(ToolCallChunk{static_cast<std::int64_t>(i), "", std::nullopt, call.argumentsJSON.substr(half)}));
  }
  chunks.push_back(ChatChunk::finish(FinishReason::toolCalls));
  return chunks;
}

ScriptedAgentConnection::~ScriptedAgentConnection() {
  // feed_ is set only by a prompt whose script waits for a cancel.
  if (feed_) feed_->finish();
}

void ScriptedAgentConnection::record(std::string call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Wakes waitForCloses, which counts the recorded calls again after each wake-up.
  changed_.notify_all();
}

void ScriptedAgentConnection::start(const std::filesystem::path&, const ReviewerID&, const AgentBrokers& brokers,
                                    const CancelToken& token) {
  // Recorded before the token and the scripted error are looked at, so calls() shows "start" even
  // when starting fails.
  record("start");
  token.throwIfCancelled();
  {
    std::lock_guard lock(mutex_);
    sawFileBroker_ = brokers.file != nullptr;
  }
  if (script_.startError) std::rethrow_exception(script_.startError);
}

Stream<AgentSessionEvent> ScriptedAgentConnection::prompt(const std::string& text) {
  record("prompt");
  auto channel = makeChannel<AgentSessionEvent>();
  for (const auto& event : script_.events) channel.feed.push(event);
  if (script_.streamError) {
    channel.feed.fail(script_.streamError);
  } else if (script_.waitForCancel) {
    // This lock ends with the branch, before the same mutex is taken again below; holding both at
    // once would deadlock.
    std::lock_guard lock(mutex_);
    feed_ = channel.feed;
  } else {
    channel.feed.finish();
  }
  std::lock_guard lock(mutex_);
  prompt_ = text;
  return std::move(channel.stream);
}

void ScriptedAgentConnection::cancel() {
  record("cancel");
  // The feed is copied under the lock and used outside it. Without a waiting prompt there is no
  // feed, and the cancel is merely recorded.
  std::optional<ChannelFeed<AgentSessionEvent>> feed;
  {
    std::lock_guard lock(mutex_);
    feed = feed_;
  }
  // The agent answers a cancel by ending its turn normally.
  if (feed) {
    feed->push(AgentSessionEvent::stopped(AgentStopReason::cancelled));
    feed->finish();
  }
}

void ScriptedAgentConnection::close() { record("close"); }

void ScriptedAgentConnection::setReasoningEffort(ReasoningEffort effort) {
  record("effort:" + std::string(enumName(effort)));
}

std::vector<std::string> ScriptedAgentConnection::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::string ScriptedAgentConnection::promptText() const {
  std::lock_guard lock(mutex_);
  return prompt_;
}

bool ScriptedAgentConnection::sawFileBroker() const {
  std::lock_guard lock(mutex_);
  return sawFileBroker_;
}

bool ScriptedAgentConnection::waitForCloses(int count) const {
  std::unique_lock lock(mutex_);
  // The predicate runs with the mutex held and counts the whole list, so closes made before this
  // call count too. The result is false if the count is not reached in 30 seconds.
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
    int closes = 0;
    for (const auto& call : calls_) closes += call == "close" ? 1 : 0;
    return closes >= count;
  });
}

namespace {

std::string appSource(bool feature) {
  std::string text;
  for (int i = 1; i <= 20; ++i) {
    if (feature && i == 5) {
      text += "int v5 = 500;\n";
    } else {
      text += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    }
    if (feature && i == 12) text += "int extra = 13;\n";
  }
  return text;
}

Review makeReview(const RepoID& repoId) {
  return Review(ReviewID::random(), repoId, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::pending, now(),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
}

GitRepoBuilder& makeRepository() {
  static GitRepoBuilder repo;
  // The static initializer runs the setup once, even if fixtures are built on several threads. The
  // base commit has to come before the new branch, so that main lacks the change. The repository
  // is left on "feature".
  static const bool made = [] {
    repo.write("src/app.c", appSource(false));
    repo.commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.c", appSource(true));
    repo.commit("change");
    return true;
  }();
  (void)made;
  return repo;
}

const std::shared_ptr<AppDatabase>& sharedDatabase() {
  // Rows of earlier fixtures stay in this database; the random review and repository ids keep the
  // tests apart.
  static const std::shared_ptr<AppDatabase> database = AppDatabase::makeInMemory();
  return database;
}

}  // namespace

RunFixture::RunFixture()
    : repo(makeRepository()),
      database(sharedDatabase()),
      reviews(std::make_shared<ReviewsRepositoryLive>(database)),
      comments(std::make_shared<CommentsRepositoryLive>(database)),
      overview(std::make_shared<ReviewOverviewRepositoryLive>(database)),
      bookmarks(std::make_shared<BookmarkStoreLive>()),
      git(std::make_shared<GitServiceLibgit2>()),
      search(std::make_shared<RepoSearchLibgit2>("/usr/bin/git")),
      reader(std::make_shared<FileContentReaderLive>()),
      review(makeReview(RepoID::random())) {
  bookmark = bookmarks->makeBookmark(repo.path());
  diff = git->diff(git->open(repo.path()), "main", "feature", 3);
  const Repo row(review.repoId, "fixture", bookmark, "main", now(), std::nullopt, std::nullopt);
  // The repository row goes in before the review, which refers to it by id.
  ReposRepositoryLive(database).insert(row);
  reviews->create(review, {});
}

RunFixture::~RunFixture() = default;

DiffReviewRunner RunFixture::runner(DiffReviewRunner::PrecisionGate gate,
                                    DiffReviewRunner::ContextWindowTokens contextWindow, bool withSink,
                                    ReviewAnswerLimits limits) const {
  // The sink captures this, so the fixture must outlive the runner. Without a sink the function
  // stays empty.
  DiffReviewRunner::ActivitySink sink;
  if (withSink) {
    sink = [this](const ReviewActivityEvent& event) {
      {
        // The lock is dropped before onEvent runs, so a handler may call events() without
        // deadlock.
        std::lock_guard lock(eventsMutex_);
        events_.push_back(event);
      }
      if (onEvent) onEvent(event);
    };
  }
  // The services are read from the public members at this moment, so a test that wants to replace
  // one must do so before it calls runner().
  return DiffReviewRunner({.reviewsRepo = reviews,
                           .commentsRepo = comments,
                           .overviewRepo = overview,
                           .bookmarks = bookmarks,
                           .git = git,
                           .repoSearch = search,
                           .fileReader = reader,
                           .contextWindowTokens = std::move(contextWindow),
                           .activitySink = std::move(sink),
                           .findingPrecisionGate = std::move(gate),
                           .answerLimits = limits});
}

// Dereferences without a check, which holds because the constructor stored the review.
Review RunFixture::storedReview() const { return *reviews->review(review.id); }

std::vector<Comment> RunFixture::storedComments() const { return comments->comments(review.id); }

ReviewOverviewSnapshot RunFixture::storedOverview() const {
  auto stream = overview->observeOverview(review.id);
  // Takes the first snapshot of a fresh observation, which is the present state, and drops the
  // stream on return.
  return *stream.next();
}

std::vector<ReviewActivityEvent> RunFixture::events() const {
  std::lock_guard lock(eventsMutex_);
  return events_;
}

std::string envelopeJSON(const std::vector<std::string>& findings, const std::optional<std::string>& title,
                         const std::optional<std::string>& summary, const std::optional<std::string>& readiness) {
  // The findings are inserted as they are, while the other values are escaped by writeJson. Two
  // findings {} with title "T" and neither summary nor readiness give
  // {"title":"T","findings":[{},{}]}.
  std::string out = "{";
  if (title) out += "\"title\":" + writeJson(Json(*title)) + ",";
  if (summary) out += "\"summary\":" + writeJson(Json(*summary)) + ",";
  out += "\"findings\":[";
  for (std::size_t i = 0; i < findings.size(); ++i) out += (i ? "," : "") + findings[i];
  out += "]";
  if (readiness) out += ",\"readiness\":" + writeJson(Json(*readiness));
  return out + "}";
}

std::string lineFindingJSON(std::int64_t line, const std::string& targetCode, const std::string& body,
                            const std::string& severity, const std::string& kind,
                            const std::optional<std::string>& respondsTo, const std::optional<std::string>& impact) {
  Json j = Json::object();
  j["kind"] = kind;
  j["path"] = "src/app.c";
  j["line"] = line;
  j["severity"] = severity;
  j["title"] = "Finding at " + std::to_string(line);
  j["body"] = body;
  j["targetCode"] = targetCode;
  if (respondsTo) j["respondsTo"] = *respondsTo;
  if (impact) j["impact"] = *impact;
  return writeJson(j);
}

std::string noteFindingJSON(const std::string& title, const std::string& body, const std::string& kind,
                            const std::optional<std::string>& respondsTo) {
  // Has no path and no line, so the finding belongs to the review as a whole.
  Json j = Json::object();
  j["kind"] = kind;
  j["title"] = title;
  j["body"] = body;
  if (respondsTo) j["respondsTo"] = *respondsTo;
  return writeJson(j);
}

Reviewer modelReviewer(const std::string& model) { return Reviewer("scripted", model, VendorID::unknown()); }

ResolvedReviewer providerReviewer(const std::string& model, std::shared_ptr<Provider> provider, bool supportsTools) {
  return ResolvedReviewer::makeProvider(modelReviewer(model), "[Scripted] " + model, std::move(provider), supportsTools,
                                        ReasoningEffort::medium);
}

ResolvedReviewer agentReviewer(const std::string& agent, std::shared_ptr<AgentReviewConnection> connection,
                               const std::filesystem::path& folder) {
  return ResolvedReviewer::makeAgent(Reviewer("acp", agent, VendorID::unknown()), agent, std::move(connection), folder,
                                     nullptr, std::nullopt, ReasoningEffort::high);
}

}  // namespace quorvex::enginetest
