/*
 * Turns a tool call into the one method that answers it and gives the tools their shared checks.
 * callTool picks the method by name and lets whatever it throws pass through, so failures reach
 * the caller as exceptions. loadReview turns id text into a stored review, whose status
 * requireRunning can then test, while requireAuthorized tests a repository id against the
 * connection.
 */
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

#include "PlatformFoundation/ErrorDescription.h"

#include "PlatformMCPServer/Write/MCPWriteArguments.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "PlatformMCPServer/Write/MCPWriteToolCatalogue.h"

#include <exception>
#include <utility>

namespace quorvex {

// reviewsRepo and authorization must not be null: the checks below dereference them without a
// test.
MCPWriteToolInvoker::MCPWriteToolInvoker(std::shared_ptr<MCPWriteRepoLookup> repoLookup,
                                         std::shared_ptr<MCPWriteReviewLauncher> launcher,
                                         std::shared_ptr<ReviewsRepository> reviewsRepo,
                                         std::shared_ptr<CommentsRepository> commentsRepo,
                                         std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                                         std::shared_ptr<MCPAuthorization> authorization,
                                         std::shared_ptr<MCPResourceProvider> resources,
                                         std::shared_ptr<MCPReviewOptionsProvider> reviewOptions)
    : repoLookup_(std::move(repoLookup)),
      launcher_(std::move(launcher)),
      reviewsRepo_(std::move(reviewsRepo)),
      commentsRepo_(std::move(commentsRepo)),
      overviewRepo_(std::move(overviewRepo)),
      authorization_(std::move(authorization)),
      resources_(std::move(resources)),
      reviewOptions_(std::move(reviewOptions)) {}

std::vector<MCPToolDescriptor> MCPWriteToolInvoker::listTools(const MCPConnectionContext&, const CancelToken&) {
  return mcpWriteToolCatalogue();
}

// Names are compared one by one, case included. A new tool needs a line here as well as its
// catalogue entry, or clients would see it listed and get unknownTool when calling it.
MCPToolResult MCPWriteToolInvoker::callTool(const MCPToolCall& call, const MCPConnectionContext& context,
                                            const CancelToken& cancel) {
  namespace name = MCPWriteToolName;
  const std::string& tool = call.name;
  // The arguments are not handed on, so anything the client sent with this call goes unread.
  if (tool == name::repoList) return repoListTool(context);
  if (tool == name::reviewersList) return reviewersListTool(call.arguments, context);
  if (tool == name::reviewStart) return reviewStartTool(call.arguments, context);
  if (tool == name::reviewDiff) return reviewDiffTool(call.arguments, context, cancel);
  if (tool == name::reviewResults) return reviewResultsTool(call.arguments, context, cancel);
  if (tool == name::reviewCancel) return reviewCancelTool(call.arguments, context);
  if (tool == name::commentAppend) return commentAppendTool(call.arguments, context);
  if (tool == name::annotationAppend) return annotationAppendTool(call.arguments, context);
  if (tool == name::reviewFinalize) return reviewFinalizeTool(call.arguments, context);
  throw MCPWriteError::unknownTool(tool);
}

Review MCPWriteToolInvoker::loadReview(const std::string& reviewId) const {
  // Runs first because both failures below quote the sent text, which is checked against the
  // identifier limit by then.
  checkLineText("reviewId", reviewId, MCPTextLimit::identifier);
  auto id = ReviewID::parse(reviewId);
  // Malformed id text gets the same answer as a well-formed id with no stored review.
  if (!id) throw MCPWriteError::reviewNotFound(reviewId);
  auto review = reviewsRepo_->review(*id);
  if (!review) throw MCPWriteError::reviewNotFound(reviewId);
  return std::move(*review);
}

void MCPWriteToolInvoker::requireAuthorized(const std::string& repoId, const MCPConnectionContext& context) const {
  if (!authorization_->isAuthorized(repoId, context)) throw MCPWriteError::repoNotAuthorized(repoId);
}

// Judges the copy it is given and does not read the status again, so load the review just before
// this check. The action is worded to follow "Cannot".
void MCPWriteToolInvoker::requireRunning(const Review& review, std::string_view action) {
  if (review.status == ReviewStatus::running) return;
  std::string message = "Cannot ";
  message += action;
  message += " because review " + review.id.description() + " is ";
  message += enumName(review.status);
  throw MCPWriteError::validation("reviewId", std::move(message));
}

std::optional<std::string> MCPWriteToolInvoker::clientDisplayName(const MCPClientInfo& client) {
  for (const std::string* name : {client.title ? &*client.title : nullptr, &client.name}) {
    if (name == nullptr || name->empty() || *name == "unknown") continue;
    try {
      // The throwing check serves as a yes-or-no test here: a title that fails it only moves the
      // loop on to the name, and the call itself goes on.
      checkLineText("model", *name, MCPTextLimit::model);
    } catch (const MCPWriteError&) {
      continue;
    }
    return *name;
  }
  return std::nullopt;
}

void MCPWriteToolInvoker::rethrowLauncherError() {
  try {
    // Raises the exception being handled once more so that the clauses below can match its type.
    // With none being handled, this would end the process through std::terminate.
    throw;
  } catch (const MCPRPCErrorConvertible&) {
    throw;
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    // The client reads the error's sentence, never a case dump or a statement.
    throw MCPWriteError::launcherFailed(userErrorMessage(
        std::current_exception(), "The review could not be started or changed. Try again; if it keeps failing, "
                                  "restart Quorvex."));
  }
}

}  // namespace quorvex
