// quorvex.comment.append, quorvex.annotation.append, quorvex.review.cancel and quorvex.review.finalize.
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

#include "CoreDomain/Findings.h"
#include "PlatformFoundation/Time.h"
#include "PlatformMCPServer/Write/MCPWriteArguments.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "PlatformMCPServer/Write/MCPWriteResults.h"

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

// The match is exact, so "Warning" does not find warning. None leaves the caller to raise the
// error that lists the accepted names.
std::optional<CommentSeverity> severityNamed(const std::string& text) {
  for (CommentSeverity severity : allCommentSeverities) {
    if (enumName(severity) == text) return severity;
  }
  return std::nullopt;
}

/// The comment the reply answers, looked up among the review's own comments only.
std::optional<Comment> resolveParentComment(const MCPToolArguments& args, const ReviewID& reviewId,
                                            CommentsRepository& comments) {
  // An absent key means a root comment. A null or empty value fails instead of quietly turning a
  // reply into a root comment.
  auto text = args.optionalNonEmptyString("parentCommentId");
  if (!text) return std::nullopt;
  auto parentId = CommentID::parse(*text);
  if (!parentId) throw MCPWriteError::validation("parentCommentId", "parentCommentId must be a valid comment UUID");
  auto all = comments.comments(reviewId);
  auto found = std::find_if(all.begin(), all.end(), [&](const Comment& c) { return c.id == *parentId; });
  // The review is compared again on the comment itself, so the reply's parent is in this review
  // whatever the list returned. An unknown id and a comment of another review get the same
  // message.
  if (found == all.end() || found->reviewId != reviewId) {
    throw MCPWriteError::validation("parentCommentId", "parentCommentId must reference a comment in this review");
  }
  return std::move(*found);
}

std::int64_t resolveLine(const MCPToolArguments& args, const std::optional<Comment>& parent) {
  // A line that is present is used or refused; null or 2.5 never falls back to the parent's line.
  if (const auto* value = args.find("line")) {
    auto line = integralValue(*value);
    if (!line) throw MCPWriteError::validation("line", "line must be an integer");
    return *line;
  }
  if (parent) return parent->line;
  // The key is known to be absent here, so this call always throws, giving the standard
  // missing-field message.
  return args.requiredInteger("line");
}

CommentKind resolveKind(const MCPToolArguments& args, bool isReply) {
  auto text = args.optionalNonEmptyString("kind");
  // The default depends on whether the comment answers another, so the parent must be resolved
  // first.
  if (!text) return isReply ? defaultReplyKind<CommentKind>() : defaultRootKind<CommentKind>();
  auto kind = commentKindFromLenient(*text);
  if (!kind) {
    throw MCPWriteError::validation(
        "kind", "kind must be one of bug|nit|question|explanation|proposal|counterpoint|refinement|agreement");
  }
  // A named kind also passes through normalized() with the reply flag, so what is stored is that
  // function's result rather than simply the parsed name.
  return normalized(*kind, isReply);
}

}  // namespace

// Checks the plain arguments before loading the review, then authorization, then the review's
// state. Parent, path, line and kind come after that, so the review's comments are not read for a
// client without access to it. Nothing is counted or stored until every check has passed.
MCPToolResult MCPWriteToolInvoker::commentAppendTool(const Arguments& arguments,
                                                     const MCPConnectionContext& context) const {
  const auto args = MCPToolArguments::object(arguments);
  std::string reviewId = args.requiredString("reviewId");
  std::string severityText = args.requiredString("severity");
  std::string body = args.requiredString("body");
  // A title of the wrong type is ignored rather than refused, and an empty one is kept as an empty
  // string.
  auto title = args.lenientString("title");
  checkStoredText("body", body, MCPTextLimit::body);
  if (title) checkStoredText("title", *title, MCPTextLimit::title);
  auto severity = severityNamed(severityText);
  if (!severity) throw MCPWriteError::validation("severity", "severity must be one of info|suggestion|warning|error");

  Review review = loadReview(reviewId);
  requireAuthorized(review.repoId.description(), context);
  requireRunning(review, "append a comment");

  auto parent = resolveParentComment(args, review.id, *commentsRepo_);
  std::string path;
  // An explicit path wins over the parent's, and an empty one fails even in a reply.
  if (auto explicitPath = args.optionalNonEmptyString("path")) {
    path = std::move(*explicitPath);
  } else if (parent) {
    path = parent->filePath;
  } else {
    // Reached only when the key is absent, so this call serves to throw the missing-field error.
    path = args.requiredString("path");
  }
  // Runs after the path is chosen, so one inherited from the parent is checked as well.
  checkPathText("path", path, MCPTextLimit::path);
  std::int64_t line = resolveLine(args, parent);
  if (line < 1) throw MCPWriteError::validation("line", "line must be > 0");
  CommentKind kind = resolveKind(args, parent.has_value());

  std::optional<FindingParent> respondsTo;
  if (parent) respondsTo = FindingParent::comment(parent->id);
  Comment comment(CommentID::random(), review.id, std::move(path), line, *severity, kind, std::move(title),
                  std::move(body), std::nullopt, ClientID(context.connectionID.rawValue), std::nullopt, respondsTo,
                  now());
  // Stays outside the try block: a refused reservation took no place, and releasing after it would
  // free one held by another finding. Reserving before the insert keeps concurrent calls from
  // passing the bound together.
  findingCounts_->reserve(review.id);
  try {
    commentsRepo_->insert({comment});
  } catch (...) {
    // The failed insert gives its place back, and the original exception goes on unchanged.
    findingCounts_->release(review.id);
    throw;
  }
  return MCPToolResult::text(encodeToolResult(CommentAppendResult{comment.id.description()}));
}

// Follows the same order as a comment: arguments, access, state, then reserve and store. There is
// no parent, path or line to resolve.
MCPToolResult MCPWriteToolInvoker::annotationAppendTool(const Arguments& arguments,
                                                        const MCPConnectionContext& context) const {
  const auto args = MCPToolArguments::object(arguments);
  std::string reviewId = args.requiredString("reviewId");
  std::string label = args.requiredString("label");
  std::string title = args.requiredString("title");
  std::string body = args.requiredString("body");
  // A section that is empty or not a string counts as absent and so skips the length check.
  auto section = args.lenientNonEmptyString("section");
  checkStoredText("label", label, MCPTextLimit::label);
  checkStoredText("title", title, MCPTextLimit::title);
  checkStoredText("body", body, MCPTextLimit::body);
  if (section) checkStoredText("section", *section, MCPTextLimit::section);

  Review review = loadReview(reviewId);
  requireAuthorized(review.repoId.description(), context);
  requireRunning(review, "append an annotation");

  // The label is free text turned into a kind by the lenient parser; no label is refused here
  // beyond the text check.
  ReviewAnnotation annotation(ReviewAnnotationID::random(), review.id, annotationKindFromLenient(label),
                              std::move(title), std::move(body), std::move(section), std::nullopt, std::nullopt,
                              now(), ClientID(context.connectionID.rawValue));
  // Annotations draw on the same count as comments, so 1500 comments and 500 annotations fill a
  // review's 2000 places.
  findingCounts_->reserve(review.id);
  try {
    overviewRepo_->appendAnnotation(annotation);
  } catch (...) {
    findingCounts_->release(review.id);
    throw;
  }
  return MCPToolResult::text(encodeToolResult(AnnotationAppendResult{annotation.id.description()}));
}

// Unlike the other tools here, this one does not require the review to be running. The launcher's
// cancel is noexcept, so there is no failure to translate and the result is always true.
MCPToolResult MCPWriteToolInvoker::reviewCancelTool(const Arguments& arguments,
                                                    const MCPConnectionContext& context) const {
  const auto args = MCPToolArguments::object(arguments);
  std::string reviewId = args.requiredString("reviewId");
  Review review = loadReview(reviewId);
  requireAuthorized(review.repoId.description(), context);
  launcher_->cancelReview(review.id);
  return MCPToolResult::text(encodeToolResult(ReviewCancelResult{true}));
}

MCPToolResult MCPWriteToolInvoker::reviewFinalizeTool(const Arguments& arguments,
                                                      const MCPConnectionContext& context) const {
  const auto args = MCPToolArguments::object(arguments);
  std::string reviewId = args.requiredString("reviewId");
  // A summary or model of the wrong type is treated as not given, while an empty summary is passed
  // on as it is.
  auto summary = args.lenientString("summary");
  if (summary) checkStoredText("summary", *summary, MCPTextLimit::summary);
  auto model = args.lenientString("model");
  if (model) checkLineText("model", *model, MCPTextLimit::model);
  // An empty title counts as none, so the launcher receives either no title or a non-empty one.
  auto title = args.lenientNonEmptyString("title");
  if (title) checkLineText("title", *title, MCPTextLimit::title);

  Review review = loadReview(reviewId);
  requireAuthorized(review.repoId.description(), context);
  requireRunning(review, "finalize");
  // A review the client wrote itself is named after the client when it names no model.
  if (!model || model->empty()) {
    // An empty model name is replaced too. When the client has no display name, the model stays as
    // the client gave it.
    if (auto client = clientDisplayName(context.client)) model = std::move(client);
  }

  try {
    launcher_->finalizeReview(review.id, summary, model, title, context.connectionID);
  } catch (...) {
    // Takes no argument, so it must be called inside the handler, while the launcher's exception
    // is still current.
    rethrowLauncherError();
  }
  return MCPToolResult::text(encodeToolResult(ReviewFinalizeResult{review.id.description(), true}));
}

}  // namespace quorvex
