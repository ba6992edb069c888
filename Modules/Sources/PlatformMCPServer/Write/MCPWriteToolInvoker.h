// The review tools behind "tools/list" and "tools/call": the fixed catalogue, dispatch by exact tool
// name, and the nine tools. Every success is one text content holding the result's JSON with isError
// false; every failure is thrown (MCPWriteError, MCPWriteJSONError, or a service's own error), and the
// dispatcher answers it as a result with isError, an unknown tool as the JSON-RPC error of the request. All argument checks run before any write, so a call
// that fails a check has stored nothing.
//
// The invoker holds its services and the count of what clients appended to each review (bounded per
// review), shared by every connection; calls from several sessions may run at once, and one call
// awaits its services one after another.
#pragma once

#include "CoreDomain/Review.h"
#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Write/MCPClientFindingCounts.h"
#include "PlatformMCPServer/Write/MCPReviewOptions.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class MCPToolArguments;

class MCPWriteToolInvoker : public MCPToolInvoker {
 public:
  /// `resources` serves the read-back tools (quorvex.review.diff, quorvex.review.results) with the
  /// documents of the quorvex:// resources, under the caller's context.
  MCPWriteToolInvoker(std::shared_ptr<MCPWriteRepoLookup> repoLookup, std::shared_ptr<MCPWriteReviewLauncher> launcher,
                      std::shared_ptr<ReviewsRepository> reviewsRepo, std::shared_ptr<CommentsRepository> commentsRepo,
                      std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                      std::shared_ptr<MCPAuthorization> authorization, std::shared_ptr<MCPResourceProvider> resources,
                      std::shared_ptr<MCPReviewOptionsProvider> reviewOptions);

  /// The catalogue; the context is not used. Never fails.
  [[nodiscard]] std::vector<MCPToolDescriptor> listTools(const MCPConnectionContext& context,
                                                         const CancelToken& cancel) override;
  /// Runs the tool whose name equals `call.name` exactly; MCPWriteError::unknownTool otherwise.
  [[nodiscard]] MCPToolResult callTool(const MCPToolCall& call, const MCPConnectionContext& context,
                                       const CancelToken& cancel) override;

 private:
  using Arguments = std::optional<MCPJSONValue>;

  [[nodiscard]] MCPToolResult repoListTool(const MCPConnectionContext& context) const;
  [[nodiscard]] MCPToolResult reviewersListTool(const Arguments& arguments, const MCPConnectionContext& context) const;
  [[nodiscard]] MCPToolResult reviewStartTool(const Arguments& arguments, const MCPConnectionContext& context) const;
  [[nodiscard]] MCPToolResult reviewDiffTool(const Arguments& arguments, const MCPConnectionContext& context,
                                             const CancelToken& cancel) const;
  [[nodiscard]] MCPToolResult reviewResultsTool(const Arguments& arguments, const MCPConnectionContext& context,
                                                const CancelToken& cancel) const;
  [[nodiscard]] MCPToolResult reviewCancelTool(const Arguments& arguments, const MCPConnectionContext& context) const;
  [[nodiscard]] MCPToolResult commentAppendTool(const Arguments& arguments, const MCPConnectionContext& context) const;
  [[nodiscard]] MCPToolResult annotationAppendTool(const Arguments& arguments,
                                                   const MCPConnectionContext& context) const;
  [[nodiscard]] MCPToolResult reviewFinalizeTool(const Arguments& arguments, const MCPConnectionContext& context) const;

  /// The review named by the id text (a UUID in either case); reviewNotFound with the text as sent.
  [[nodiscard]] Review loadReview(const std::string& reviewId) const;
  /// repoNotAuthorized with the id text unless the repository is visible to the connection.
  void requireAuthorized(const std::string& repoId, const MCPConnectionContext& context) const;
  /// Passes a running review; any other status fails with field "reviewId", "Cannot <action> because
  /// review <ID> is <status>".
  static void requireRunning(const Review& review, std::string_view action);
  /// The calling client as the user reads its name: its title, else its name, the first of them
  /// that is one line (no control character) of at most MCPTextLimit::model characters; none when
  /// neither is, or the client gave none ("unknown").
  [[nodiscard]] static std::optional<std::string> clientDisplayName(const MCPClientInfo& client);
  /// Inside a catch block of a launcher call: an error with its own JSON-RPC form and a cancellation
  /// go on unchanged, any other becomes launcherFailed carrying its description.
  [[noreturn]] static void rethrowLauncherError();

  /// The text of the resource at `uri`, read through the call's session with the caller's context;
  /// empty when it has none. One call reads through one session, so its reads load a review's diff once.
  [[nodiscard]] static std::string readResourceText(MCPResourceReadSession& session, const std::string& uri,
                                                    const MCPConnectionContext& context, const CancelToken& cancel);
  /// The resource's text parsed as JSON; the malformed read-back error when it is not JSON.
  [[nodiscard]] static MCPJSONValue readResourceJSON(MCPResourceReadSession& session, const std::string& uri,
                                                     const MCPConnectionContext& context, const CancelToken& cancel);
  /// The one-file diffs of `paths`, joined into one uncapped diff document; with `cutHint` (the
  /// paths are not all of the review's files) it is marked truncated with that hint. Stops with
  /// CancellationError between two reads once the caller's connection is gone.
  [[nodiscard]] static std::string readFileDiffs(MCPResourceReadSession& session, const std::string& reviewId,
                                                 const std::vector<std::string>& paths,
                                                 const MCPConnectionContext& context, const CancelToken& cancel,
                                                 const std::optional<std::string>& cutHint = std::nullopt);

  std::shared_ptr<MCPWriteRepoLookup> repoLookup_;
  std::shared_ptr<MCPWriteReviewLauncher> launcher_;
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<CommentsRepository> commentsRepo_;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo_;
  std::shared_ptr<MCPAuthorization> authorization_;
  std::shared_ptr<MCPResourceProvider> resources_;
  std::shared_ptr<MCPReviewOptionsProvider> reviewOptions_;
  /// What clients appended to each review, for the bound of MCPClientFindingCounts.
  std::shared_ptr<MCPClientFindingCounts> findingCounts_ = std::make_shared<MCPClientFindingCounts>();
};

}  // namespace quorvex
