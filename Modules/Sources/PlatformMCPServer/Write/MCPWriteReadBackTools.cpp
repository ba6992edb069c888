// quorvex.review.diff and quorvex.review.results: the documents of the quorvex:// resources, read
// through the server's own resource provider with the caller's context, so visibility, caps, shapes
// and read errors are those of the resources.
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

#include "PlatformFoundation/Uuid.h"
#include "PlatformMCPServer/Read/MCPReadResourceURI.h"
#include "PlatformMCPServer/Write/MCPWriteArguments.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <unordered_set>
#include <utility>

namespace quorvex {

namespace {

/// The distinct files one call of quorvex.review.diff reads by filePaths.
constexpr std::size_t maxDiffFilePaths = 1000;

/// The paths without repeats, each where it first stood.
std::vector<std::string> distinctPaths(const std::vector<std::string>& paths) {
  // insert().second is true just for a path not seen before, so {"b", "a", "b"} comes back as
  // {"b", "a"}. Paths are compared as exact text: "a.h" and "./a.h" count as two files.
  std::unordered_set<std::string> seen;
  seen.reserve(paths.size());
  std::vector<std::string> distinct;
  for (const auto& path : paths)
    if (seen.insert(path).second) distinct.push_back(path);
  return distinct;
}

// Built here but thrown by the caller. It marks a document the server itself produced in an
// unexpected shape, so it is a launcher failure and not a validation error about the caller's
// arguments.
MCPWriteError malformedReadBack(const std::string& uri) {
  return MCPWriteError::launcherFailed("Malformed MCP read-back payload for " + uri);
}

/// The review id as it goes into the addresses. Ids are printed into addresses unchanged, so a text
/// holding "/", "?" or "%" would address another resource than the one asked for; only a UUID (the
/// one form that names a review) is let through, anything else is the not-found answer the read
/// side gives for it.
std::string addressableReviewId(std::string reviewId) {
  // The general text check runs before the UUID check, so only a text that passes it can reach the
  // not-found answer. The id is returned as the caller wrote it, not rewritten from the parsed
  // UUID.
  checkLineText("reviewId", reviewId, MCPTextLimit::identifier);
  if (!Uuid::parse(reviewId)) throw MCPWriteError::reviewNotFound(std::move(reviewId));
  return reviewId;
}

}  // namespace

// Errors from the session pass through untouched. Content that carries no text becomes an empty
// string, which is not valid JSON, so readResourceJSON reports it as malformed.
std::string MCPWriteToolInvoker::readResourceText(MCPResourceReadSession& session, const std::string& uri,
                                                  const MCPConnectionContext& context, const CancelToken& cancel) {
  MCPResourceContent content = session.readResource(MCPResourceRead{uri}, context, cancel);
  return content.text.value_or(std::string());
}

// Only unparsable text is refused here. Any JSON value gets through, an array or a number
// included, so each caller must check for the members it needs before using them.
MCPJSONValue MCPWriteToolInvoker::readResourceJSON(MCPResourceReadSession& session, const std::string& uri,
                                                   const MCPConnectionContext& context, const CancelToken& cancel) {
  auto json = tryParseJson(readResourceText(session, uri, context, cancel));
  if (!json) throw malformedReadBack(uri);
  return MCPJSONValue::fromJson(*json);
}

// Reads one per-file document for each path, in the given order, and joins their "files" arrays
// into a single document. Two paths whose documents hold one entry each give a "files" array of
// two. It is all or nothing: a read error, a malformed document or a cancel on the way throws, and
// the entries gathered so far are dropped.
std::string MCPWriteToolInvoker::readFileDiffs(MCPResourceReadSession& session, const std::string& reviewId,
                                               const std::vector<std::string>& paths,
                                               const MCPConnectionContext& context, const CancelToken& cancel,
                                               const std::optional<std::string>& cutHint) {
  if (paths.empty()) throw MCPWriteError::validation("filePaths", "filePaths must not be empty");
  MCPJSONValue::Array files;
  for (const std::string& path : paths) {
    // Checked before each read, so a long list of files stops between two of them once the call is
    // cancelled.
    cancel.throwIfCancelled();
    const std::string uri = MCPReadResourceURI::reviewFileDiff(reviewId, path).string();
    MCPJSONValue document = readResourceJSON(session, uri, context, cancel);
    // A missing "files" member and one that is not an array both end as a null pointer here and
    // fail the whole call, rather than leaving a file out of the answer unnoticed.
    const auto* fileList = document.member("files");
    const auto* elements = fileList != nullptr ? fileList->arrayValue() : nullptr;
    if (elements == nullptr) throw malformedReadBack(uri);
    files.insert(files.end(), elements->begin(), elements->end());
  }
  // cutHint drives both members: with a hint, "truncated" is true and "hint" is added; without
  // one, "truncated" is false and "hint" is left out.
  MCPJSONValue::Object document{{"files", MCPJSONValue::array(std::move(files))},
                                {"truncated", MCPJSONValue::boolean(cutHint.has_value())}};
  if (cutHint) document.insert_or_assign("hint", MCPJSONValue::string(*cutHint));
  return encodeToolResult(MCPJSONValue::object(std::move(document)));
}

// Four request forms are tried in turn: includeAllFiles:true, filePaths, filePath, then reviewId
// alone. Each branch returns or throws, so their order decides which combination error a caller
// sees. The last two forms hand on the resource text as it was read, while the list forms build a
// new document through readFileDiffs.
MCPToolResult MCPWriteToolInvoker::reviewDiffTool(const Arguments& arguments, const MCPConnectionContext& context,
                                                  const CancelToken& cancel) const {
  const auto args = MCPToolArguments::object(arguments);
  const std::string reviewId = addressableReviewId(args.requiredString("reviewId"));
  const std::string fullDiff = MCPReadResourceURI::reviewDiff(reviewId).string();
  // Every read of this call goes through one session: the review's diff is loaded once for all.
  const auto session = resources_->openReadSession();

  const auto* includeAll = args.find("includeAllFiles");
  // Only a boolean true selects this branch. False, or a value of another type, falls through to
  // the other forms and may then stand beside filePath or filePaths.
  if (includeAll != nullptr && includeAll->boolValue() == std::optional<bool>(true)) {
    if (args.contains("filePath") || args.contains("filePaths")) {
      throw MCPWriteError::validation("includeAllFiles",
                                      "includeAllFiles cannot be combined with filePath or filePaths");
    }
    // The raw text is kept next to the parsed document because a diff that was not cut is returned
    // exactly as read, with no second encoding and no per-file reads.
    std::string text = readResourceText(*session, fullDiff, context, cancel);
    auto json = tryParseJson(text);
    if (!json || !json->is_object()) throw malformedReadBack(fullDiff);
    MCPJSONValue document = MCPJSONValue::fromJson(*json);
    const auto* truncated = document.member("truncated");
    // A missing "truncated" flag counts as not cut, just like false.
    if (truncated == nullptr || truncated->boolValue() != std::optional<bool>(true)) {
      return MCPToolResult::text(std::move(text));
    }
    const auto* fileList = document.member("files");
    const auto* elements = fileList != nullptr ? fileList->arrayValue() : nullptr;
    if (elements == nullptr) throw malformedReadBack(fullDiff);
    // The cut document still serves as the index of files: its paths are collected here and each
    // one is then read in full. maxDiffFilePaths is not applied to this list.
    std::vector<std::string> paths;
    for (const MCPJSONValue& file : *elements) {
      const auto* path = file.member("path");
      if (path != nullptr && path->stringValue() != nullptr) paths.push_back(*path->stringValue());
    }
    // A review with more files than one answer lists: the files listed, and the hint saying so.
    std::optional<std::string> cutHint;
    // With a fileCount of 1200 and 1000 paths collected, 1200 > 1000 and the document's own hint
    // is carried over. An absent or non-integer fileCount sets no hint.
    const auto* fileCount = document.member("fileCount");
    if (fileCount != nullptr && fileCount->int64Value().value_or(0) > static_cast<std::int64_t>(paths.size())) {
      if (const auto* hint = document.member("hint"); hint != nullptr && hint->stringValue() != nullptr) {
        cutHint = *hint->stringValue();
      }
    }
    return MCPToolResult::text(readFileDiffs(*session, reviewId, paths, context, cancel, cutHint));
  }

  if (args.contains("filePaths")) {
    if (args.contains("filePath")) {
      throw MCPWriteError::validation("filePaths", "filePaths cannot be combined with filePath");
    }
    // find cannot return null here, since contains has just confirmed the member. Every path is
    // checked before the first read, so one bad path fails the call without any diff being loaded.
    auto paths = nonEmptyStringArray(*args.find("filePaths"), "filePaths");
    for (const std::string& path : paths) checkPathText("filePaths", path, MCPTextLimit::path);
    // A file asked for twice is sent once.
    paths = distinctPaths(paths);
    // The limit counts different files, after repeats are gone: 1500 entries naming 900 files
    // pass, 1001 different files do not.
    if (paths.size() > maxDiffFilePaths) {
      const auto limit = std::to_string(maxDiffFilePaths);
      throw MCPWriteError::validation(
          "filePaths", "filePaths names " + std::to_string(paths.size()) + " different files, more than the " + limit +
                           " that one call reads. Ask for at most " + limit +
                           " files per call, or read every file with includeAllFiles:true.");
    }
    return MCPToolResult::text(readFileDiffs(*session, reviewId, paths, context, cancel));
  }

  if (const auto* filePath = args.find("filePath")) {
    // A filePath that is empty or not a string is refused rather than ignored, because ignoring it
    // would answer with the diff of the whole review.
    const auto* path = filePath->stringValue();
    if (path == nullptr || path->empty()) {
      throw MCPWriteError::validation("filePath", "filePath must be a non-empty string when provided");
    }
    checkPathText("filePath", *path, MCPTextLimit::path);
    return MCPToolResult::text(
        readResourceText(*session, MCPReadResourceURI::reviewFileDiff(reviewId, *path).string(), context, cancel));
  }

  return MCPToolResult::text(readResourceText(*session, fullDiff, context, cancel));
}

// Joins two resources into one object: the members of the review's overview, plus the "comments"
// member of its comment list. Both are read through one session, and if either is malformed the
// call fails instead of answering with half of the data.
MCPToolResult MCPWriteToolInvoker::reviewResultsTool(const Arguments& arguments, const MCPConnectionContext& context,
                                                     const CancelToken& cancel) const {
  const auto args = MCPToolArguments::object(arguments);
  const std::string reviewId = addressableReviewId(args.requiredString("reviewId"));
  const auto session = resources_->openReadSession();

  const std::string overviewURI = MCPReadResourceURI::review(reviewId).string();
  MCPJSONValue overview = readResourceJSON(*session, overviewURI, context, cancel);
  const auto* overviewMembers = overview.objectValue();
  if (overviewMembers == nullptr) throw malformedReadBack(overviewURI);

  const std::string commentsURI = MCPReadResourceURI::reviewComments(reviewId).string();
  MCPJSONValue commentList = readResourceJSON(*session, commentsURI, context, cancel);
  const auto* comments = commentList.member("comments");
  if (comments == nullptr) throw malformedReadBack(commentsURI);

  // The members are copied because overviewMembers is a read-only view. insert_or_assign lets the
  // separately read comments replace a "comments" member the overview may already have.
  MCPJSONValue::Object joined = *overviewMembers;
  joined.insert_or_assign("comments", *comments);
  return MCPToolResult::text(encodeToolResult(MCPJSONValue::object(std::move(joined))));
}

}  // namespace quorvex
