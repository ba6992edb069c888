// quorvex.repo.list, quorvex.reviewers.list and quorvex.review.start.
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

#include "PlatformFoundation/Text.h"
#include "PlatformMCPServer/Write/MCPWriteArguments.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "PlatformMCPServer/Write/MCPWriteResults.h"

#include <utility>

namespace quorvex {

namespace {

/// `prompt` and its older alias `intent`, each trimmed; equal texts (canonically) agree.
std::optional<std::string> resolvePrompt(const MCPToolArguments& args) {
  // Each text is checked under its own argument name before the two are compared, so a bad intent
  // is reported as such even when prompt is fine.
  auto prompt = args.optionalTrimmedString("prompt");
  auto intent = args.optionalTrimmedString("intent");
  if (prompt) checkStoredText("prompt", *prompt, MCPTextLimit::prompt);
  if (intent) checkStoredText("intent", *intent, MCPTextLimit::prompt);
  // With no prompt the result is whatever intent holds, which may be nothing at all.
  if (!prompt) return intent;
  // Canonical equality lets an accented letter stored as one code point match the same letter
  // stored as base plus combining mark. When both agree, the text given as prompt is the one kept.
  if (intent && !text::canonicallyEqual(*prompt, *intent)) {
    throw MCPWriteError::validation("prompt", "prompt and intent cannot both be supplied with different values");
  }
  return prompt;
}

/// Absent is no mode; a string that names no mode and a value of another type fail.
std::optional<MCPReviewerMode> reviewerMode(const MCPToolArguments& args) {
  const auto* value = args.find("reviewerMode");
  if (value == nullptr) return std::nullopt;
  // Any other type is refused, not taken as absent: an absent mode can start another kind of review.
  const auto* text = value->stringValue();
  if (text == nullptr) {
    throw MCPWriteError::validation("reviewerMode",
                                    "reviewerMode must be a string: 'apiKey', 'sampling', 'agent', or 'external'");
  }
  // The match is exact and case-sensitive, so "apikey" fails. These spellings also stand in the
  // reviewerMode enum of the tool catalogue and in both error messages here, so a new mode has to
  // be added in each place.
  if (*text == "apiKey") return MCPReviewerMode::apiKey;
  if (*text == "sampling") return MCPReviewerMode::sampling;
  if (*text == "agent") return MCPReviewerMode::agent;
  if (*text == "external") return MCPReviewerMode::external;
  throw MCPWriteError::validation("reviewerMode", "reviewerMode must be 'apiKey', 'sampling', 'agent', or 'external'");
}

// Checks that the ids fit the mode: 'apiKey' refuses an agentId and leaves providerId optional,
// 'agent' refuses a providerId and requires an agentId, the other two refuse both. With no mode
// nothing is checked here, and the ids go on to the launcher as given.
void checkReviewerMode(std::optional<MCPReviewerMode> mode, const MCPReviewLaunchOptions& options) {
  if (!mode) return;
  // There is no default branch, so a compiler can warn when a new enumerator is left unhandled.
  switch (*mode) {
    case MCPReviewerMode::apiKey:
      if (options.agentId) throw MCPWriteError::validation("agentId", "agentId requires reviewerMode 'agent'");
      return;
    case MCPReviewerMode::agent:
      if (options.providerId) {
        throw MCPWriteError::validation("providerId", "providerId requires reviewerMode 'apiKey'");
      }
      if (!options.agentId) {
        throw MCPWriteError::validation("agentId", "agentId is required when reviewerMode is 'agent'");
      }
      return;
    case MCPReviewerMode::sampling:
    case MCPReviewerMode::external:
      if (options.providerId || options.agentId) {
        throw MCPWriteError::validation("reviewerMode",
                                        "providerId and agentId are only valid with reviewerMode 'apiKey' or 'agent'");
      }
      return;
  }
}

}  // namespace

// Repositories outside the caller's scope are dropped silently, so a caller who may see none of
// them gets an empty list and not an error.
MCPToolResult MCPWriteToolInvoker::repoListTool(const MCPConnectionContext& context) const {
  RepoListResult result;
  for (const Repo& repo : repoLookup_->allRepos()) {
    std::string id = repo.id.description();
    // The check uses the same id text that is sent out, and only after it is that text moved into
    // the entry.
    if (!authorization_->isAuthorized(id, context)) continue;
    result.repos.push_back({std::move(id), repo.name, repo.defaultBranch});
  }
  return MCPToolResult::text(encodeToolResult(result));
}

MCPToolResult MCPWriteToolInvoker::reviewersListTool(const Arguments& arguments,
                                                     const MCPConnectionContext& context) const {
  (void)MCPToolArguments::objectOrAbsent(arguments);
  // The options are taken as a fresh local value on each call, which is why its two lists can be
  // moved into the result. The sampling entry has a fixed mode and model name; only its
  // availability depends on what this client declared.
  MCPReviewOptions options = reviewOptions_->reviewOptions();
  ReviewerListResult result{std::move(options.apiProviders), std::move(options.agents),
                            {"sampling", context.clientCapabilities.sampling, "mcp-sampling"}};
  return MCPToolResult::text(encodeToolResult(result));
}

// Runs in three stages: read and check the arguments, settle access and find the repository, then
// launch. Nothing is started until all checks have passed, so a refused call leaves no review
// behind.
MCPToolResult MCPWriteToolInvoker::reviewStartTool(const Arguments& arguments,
                                                   const MCPConnectionContext& context) const {
  const auto args = MCPToolArguments::object(arguments);
  std::string repoId = args.requiredString("repoId");
  checkLineText("repoId", repoId, MCPTextLimit::identifier);
  std::string base = args.requiredString("base");
  checkLineText("base", base, MCPTextLimit::ref);
  std::string head = args.requiredString("head");
  checkLineText("head", head, MCPTextLimit::ref);
  auto prompt = resolvePrompt(args);
  // model and title go through the lenient readers, unlike the ids, but a value that comes back
  // still has to pass the text check.
  auto model = args.lenientString("model");
  if (model) checkLineText("model", *model, MCPTextLimit::model);
  MCPReviewLaunchOptions options{args.optionalNonEmptyString("providerId"), args.optionalNonEmptyString("agentId")};
  if (options.providerId) checkLineText("providerId", *options.providerId, MCPTextLimit::identifier);
  if (options.agentId) checkLineText("agentId", *options.agentId, MCPTextLimit::identifier);
  // Tested apart from checkReviewerMode, which returns early when no mode is given and would let
  // the pair through. It also runs first, so a call with both ids gets this message whatever its
  // mode.
  if (options.providerId && options.agentId) {
    throw MCPWriteError::validation("reviewer", "providerId and agentId cannot be combined");
  }
  auto title = args.lenientNonEmptyString("title");
  // Shown as the review's one-line label in the sidebar.
  if (title) checkLineText("title", *title, MCPTextLimit::title);
  auto mode = reviewerMode(args);
  checkReviewerMode(mode, options);

  // Visibility before existence: an id outside the scope reads as not authorized whether or not it
  // names a repository.
  requireAuthorized(repoId, context);
  auto repo = repoLookup_->repo(repoId);
  if (!repo) throw MCPWriteError::validation("repoId", "Unknown repo: " + repoId);

  // The fields are filled by position. prompt is copied and not moved because the answer at the
  // end returns it to the caller; the other local texts are not needed again and are moved.
  MCPReviewLaunchRequest request{std::move(*repo),
                                 std::move(base),
                                 std::move(head),
                                 prompt,
                                 std::move(model),
                                 std::move(title),
                                 mode,
                                 std::move(options),
                                 context.connectionID,
                                 context.clientCapabilities.sampling,
                                 clientDisplayName(context.client).value_or(std::string())};
  // Declared outside the try block so that it can be read after it; an optional is used because
  // there is no id until the launch succeeds.
  std::optional<ReviewID> id;
  try {
    id = launcher_->launchReview(request);
  } catch (...) {
    // Called inside the handler, where the exception is still current, so that launcher failures
    // can be turned into the tool's own errors.
    rethrowLauncherError();
  }
  return MCPToolResult::text(encodeToolResult(ReviewStartResult{id->description(), std::move(prompt)}));
}

}  // namespace quorvex
