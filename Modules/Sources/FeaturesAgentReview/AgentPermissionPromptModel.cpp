#include "FeaturesAgentReview/AgentPermissionPromptModel.h"

#include <atomic>
#include <utility>

namespace quorvex {

// `model` is read and written on the main thread only: the model while it lives. `waiting` counts the
// callers blocked in a broker, on any thread.
struct AgentPermissionPromptModel::Link {
  AgentPermissionPromptModel* model = nullptr;
  std::atomic<int> waiting{0};
};

class AgentPermissionPromptModel::Broker final : public AgentPermissionBroker {
 public:
  Broker(MainQueue& mainQueue, std::shared_ptr<Link> link) : mainQueue_(mainQueue), link_(std::move(link)) {}

  AgentPermissionOutcome requestPermission(const AgentPermissionRequest& request) override {
    // Each caller blocks a thread until the main thread gets to it; past a few, asking is pointless
    // (only the newest request is shown) and the rest are declined at once.
    if (link_->waiting.fetch_add(1) >= maxWaitingRequests) {
      link_->waiting.fetch_sub(1);
      return AgentPermissionOutcome::refused();
    }
    struct Leave {
      std::atomic<int>& waiting;
      ~Leave() { waiting.fetch_sub(1); }
    } leave{link_->waiting};
    auto caller = std::make_shared<std::promise<AgentPermissionOutcome>>();
    std::future<AgentPermissionOutcome> answer = caller->get_future();
    mainQueue_.post([link = link_, request, caller]() mutable {
      if (!link->model) {
        caller->set_value(AgentPermissionOutcome::refused());
        return;
      }
      link->model->install(std::move(request), std::move(caller));
    });
    try {
      ScopedWaitForJobs waiting;
      return answer.get();
    } catch (const std::future_error&) {
      // The main queue dropped the job (the application is going away).
      return AgentPermissionOutcome::refused();
    }
  }

 private:
  MainQueue& mainQueue_;
  std::shared_ptr<Link> link_;
};

std::string permissionRequestID(const AgentPermissionRequest& request) {
  std::string id = request.toolActivity ? request.toolActivity->id : "no-tool";
  id += "|";
  for (std::size_t i = 0; i < request.options.size(); ++i) {
    if (i > 0) id += ",";
    id += request.options[i].id;
  }
  return id;
}

AgentPermissionPromptModel::AgentPermissionPromptModel(MainQueue& mainQueue, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue), link_(std::make_shared<Link>()) {
  link_->model = this;
}

AgentPermissionPromptModel::~AgentPermissionPromptModel() {
  link_->model = nullptr;
  if (continuation_) continuation_->set_value(AgentPermissionOutcome::refused());
}

std::shared_ptr<AgentPermissionBroker> AgentPermissionPromptModel::broker() {
  return std::make_shared<Broker>(mainQueue_, link_);
}

void AgentPermissionPromptModel::install(AgentPermissionRequest request,
                                         std::shared_ptr<std::promise<AgentPermissionOutcome>> caller) {
  if (auto earlier = std::exchange(continuation_, nullptr)) earlier->set_value(AgentPermissionOutcome::refused());
  continuation_ = std::move(caller);
  pendingRequest_ = std::move(request);
  emit changed();
}

void AgentPermissionPromptModel::resolve(const AgentPermissionOutcome& outcome) {
  std::shared_ptr<std::promise<AgentPermissionOutcome>> caller = std::exchange(continuation_, nullptr);
  const bool hadRequest = pendingRequest_.has_value();
  pendingRequest_.reset();
  if (hadRequest) emit changed();
  if (caller) caller->set_value(outcome);
}

}  // namespace quorvex
