/*
 * Holds the MCP server scope for a view, changes it at once in memory and saves it in the
 * background. Scopes from the store's change stream and edits by the user both pass through
 * assign(), which emits only on a real difference. Results of background work come back through
 * mainQueue_, and the cancel tokens tie that work to this object's life.
 */
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"

#include <utility>

namespace quorvex {

MCPScopeViewModel::MCPScopeViewModel(std::shared_ptr<MCPServerScopeStore> store, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), store_(std::move(store)), mainQueue_(mainQueue) {}

MCPScopeViewModel::~MCPScopeViewModel() {
  // Posted work carries a raw this, so the tokens must be cancelled before the members go.
  life_.cancel();
  if (observer_) observer_->cancel();
}

void MCPScopeViewModel::assign(MCPServerScope scope) {
  if (scope == scope_) return;
  scope_ = std::move(scope);
  emit changed();
}

void MCPScopeViewModel::startObserving() {
  // A second call while following would subscribe twice; stopObserving() resets observer_ so that
  // following can start again.
  if (observer_) return;
  observer_ = std::make_unique<CancelSource>(life_.token());
  const CancelToken token = observer_->token();
  BackgroundExecutor::shared().post([store = store_, token, &mainQueue = mainQueue_, this] {
    auto stream = store->changes();
    try {
      while (auto scope = stream.next(token)) {
        mainQueue.post([this, token, scope = std::move(*scope)]() mutable {
          // Checked on the main queue before any member is touched, as the object may be gone or
          // following stopped since the post.
          if (token.isCancelled()) return;
          ++receivedScopes_;
          assign(std::move(scope));
        });
      }
    } catch (const CancellationError&) {
      // stopped following: leaving the stream releases the subscription
    }
  });
}

void MCPScopeViewModel::stopObserving() {
  if (!observer_) return;
  observer_->cancel();
  observer_.reset();
}

void MCPScopeViewModel::setAllowAll(bool on, std::function<void()> completion) {
  assign(on ? MCPServerScope::all() : MCPServerScope::allowList({}));
  save(std::move(completion));
}

void MCPScopeViewModel::setRepoAllowed(const std::string& repoID, bool allowed, std::function<void()> completion) {
  std::set<std::string> ids;
  // Ids carry over only from an allow list. From {"a"}, allowing "b" gives {"a", "b"}; from the
  // all scope, allowing "b" gives just {"b"}.
  if (scope_.kind == MCPServerScope::Kind::allowList) ids = scope_.ids;
  if (allowed) {
    ids.insert(repoID);
  } else {
    ids.erase(repoID);
  }
  assign(MCPServerScope::allowList(std::move(ids)));
  save(std::move(completion));
}

void MCPScopeViewModel::save(std::function<void()> completion) {
  // The job gets its own copy of the scope, so later edits do not alter a save already posted.
  postAndReply(
      saves_, [store = store_, scope = scope_] { store->update(scope); }, mainQueue_, life_.token(),
      [this, completion = std::move(completion)](JobResult<void> result) {
        if (!result) {
          std::string text = "Unknown error";
          try {
            // Rethrows the stored exception to reach its message; one not derived from
            // std::exception keeps "Unknown error".
            result.value();
          } catch (const std::exception& error) {
            text = error.what();
          } catch (...) {
          }
          if (errorMessage_ != text) {
            errorMessage_ = std::move(text);
            emit changed();
          }
        }
        // Runs after failure too, and the edited scope stays in place.
        if (completion) completion();
      });
}

void MCPScopeViewModel::clearError() {
  if (!errorMessage_) return;
  errorMessage_.reset();
  emit changed();
}

}  // namespace quorvex
