/*
 * Builds the list of write tools offered to MCP clients, each with a name, a description for the
 * calling model and a JSON schema of its arguments. The small helpers at the top assemble the
 * schemas, buildCatalogue combines them with the description texts, and the public accessor builds
 * the list on first use and then hands out that same list. Schemas and descriptions only advertise
 * the rules. The handlers check arguments themselves, so a change to an argument has to be made in
 * both places.
 */
#include "PlatformMCPServer/Write/MCPWriteToolCatalogue.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace quorvex {

namespace {

using V = MCPJSONValue;

// The scope named here is applied by repoListTool, which leaves out each repository the caller is
// not authorized for.
constexpr std::string_view repoListDescription =
    "List repos visible through the configured MCP repo scope.";

// The three groups named here are the members of ReviewerListResult. The ids it returns are what
// quorvex.review.start takes as providerId and agentId.
constexpr std::string_view reviewersListDescription =
    "List reviewer choices Quorvex can see for explicit review.start requests: configured API providers"
    " (providerId, displayName, model ids, baseURL, hasAPIKey), enabled external ACP agents (agentId,"
    " displayName), and whether this MCP connection can use reviewerMode 'sampling'. Call this before"
    " asking Quorvex to run a server-side review so you can choose the intended provider, model, or agent"
    " id without guessing.";

// Clients choose modes and arguments from this text, so it must agree with reviewStartTool: an
// agentId is required for 'agent', a providerId is refused outside 'apiKey' once a mode is given,
// and differing prompt and intent are rejected. The mode names are spelled as the handler compares
// them.
constexpr std::string_view reviewStartDescription =
    "Start a review over a base -> head range. Returns the new reviewId synchronously; for server-driven"
    " modes the AI streaming runs async on the launcher side.\n\nResource/tool workflow: use"
    " quorvex.repo.list or read quorvex://repos to find repos. Use quorvex.reviewers.list before explicit"
    " server-side reviewer requests so provider/agent ids are matched to local configuration. After this"
    " returns reviewId, call quorvex.review.diff or read quorvex://review/{id}/diff for the structured"
    " diff. If that full-diff payload is capped, call quorvex.review.diff({reviewId, filePaths}) or"
    " quorvex.review.diff({reviewId, includeAllFiles:true}) to fetch complete per-file diffs in one tool"
    " call; resource-capable clients can read quorvex://review/{id}/diff/{filePath}. Resource-capable"
    " clients can subscribe to quorvex://review/{id}/comments and quorvex://review/{id}/annotations to"
    " observe writes; tools-only clients can poll quorvex.review.results.\n\nreviewerMode picks who runs"
    " the review (omit to default to 'external'):\n  - 'external' - Agent-driven (DEFAULT). Quorvex"
    " creates the review row but does NOT run any provider. You read the diff via quorvex.review.diff or"
    " resources/read quorvex://review/{id}/diff, apply the user-authored prompt/brief or your own skill,"
    " post findings via quorvex.comment.append / quorvex.annotation.append, and close with"
    " quorvex.review.finalize. Highest quality and most flexible: bring-your-own-prompt.\n  - 'apiKey'  "
    " - Server-driven provider review. Pass `providerId` from quorvex.reviewers.list to choose a"
    " configured provider, plus optional `model`; when omitted Quorvex uses the first configured"
    " provider/model. Requires a key in Settings -> API Providers.\n  - 'sampling' - Routes the prompt"
    " back through MCP sampling/createMessage to the calling client's model. Opt-in; requires the client"
    " to advertise the sampling capability during initialize.\n  - 'agent'    - Server-driven ACP agent"
    " review. Pass `agentId` from quorvex.reviewers.list; Quorvex starts that enabled external agent and"
    " persists structured findings.\n\nPass optional `prompt` as the user-authored review brief for"
    " external handoff; legacy `intent` is accepted as an alias, but conflicting prompt/intent values are"
    " rejected. This prompt is caller-supplied context only. Quorvex's internal provider prompts and"
    " parser instructions are never exposed through MCP. Pass optional `title` (3-4 words is the sweet"
    " spot) to label this review in the sidebar's Recent Reviews list. Omit it for a branch-based"
    " fallback label. You can refine the title later via quorvex.review.finalize once you've read the"
    " diff.";

// The forms described here are the branches of reviewDiffTool. That handler also refuses to
// combine them and limits filePaths to 1000 different files; a caller learns of either from the
// validation message.
constexpr std::string_view reviewDiffDescription =
    "Read the structured review diff. With only reviewId, mirrors quorvex://review/{reviewId}/diff and"
    " keeps the same ~256 KB cap plus per-file hint. With filePath, mirrors"
    " quorvex://review/{reviewId}/diff/{filePath}. With filePaths, returns complete per-file diffs for"
    " all requested paths in one DiffPayload. With includeAllFiles:true, returns every complete per-file"
    " diff in one DiffPayload, using the capped full-diff file index when needed. Use returned"
    " line.newLine values when anchoring quorvex.comment.append.";

// reviewResultsTool does the joining: it takes the review document as the base and sets the
// comments on top.
constexpr std::string_view reviewResultsDescription =
    "Read review metadata, stored user-authored prompt brief, summary, annotations, and comments in one"
    " call. Combines quorvex://review/{reviewId} with quorvex://review/{reviewId}/comments for tools-only"
    " clients that cannot call resources/read or subscribe.";

constexpr std::string_view reviewCancelDescription =
    "Cancel an in-flight review regardless of how it was launched.";

// A new finding and a reply need different arguments, and the schema cannot say so. The text
// therefore carries the rule that path and line are expected for a finding but can be left out
// when parentCommentId is given.
constexpr std::string_view commentAppendDescription =
    "Append a line-anchored comment to a review. For a new finding, pass `path` and `line`; `path` should"
    " match a file path from quorvex://review/{id}/diff and `line` is a new-file line number from the"
    " diff's `newLine`, not `oldLine`. For a structured reply to an existing finding, pass"
    " `parentCommentId`; omit `path`/`line` to inherit the parent's anchor, or pass explicit values to"
    " override. Optional `kind` is bug|nit|question|explanation|proposal for roots and"
    " counterpoint|refinement|agreement for replies; invalid root/reply combinations are normalized."
    " Lines <= 0 are rejected with Quorvex_VALIDATION_FAILED; positive lines outside the diff may render"
    " as unpaired/orphan review comments. Attributed to the calling MCP client via clientId.";

// Only section is optional in the schema for this tool, which is why the text explains what
// leaving it out does.
constexpr std::string_view annotationAppendDescription =
    "Append a review-level annotation (titled content block) to a review. Renders in the AI Review"
    " tab.\n\nPass an optional `section` to group annotations under a custom heading, useful for"
    " multi-part walkthroughs (e.g. 'Why', 'Risks', 'Follow-ups'). Annotations with the same section"
    " value collapse under one header in render order. Omit `section` (or pass an empty string) to use"
    " the default 'Architectural notes' group. Attributed to the calling MCP client via clientId.";

// Tells the model that findings are stored as they are posted, so finalizing is a closing step and
// not a save. An empty title is documented as equal to none, so it cannot be used to clear a
// label.
constexpr std::string_view reviewFinalizeDescription =
    "Mark an agent-driven (reviewerMode='external') review complete. Optionally sets the summary shown at"
    " the top of the AI Review tab. Comments and annotations posted earlier via quorvex.comment.append /"
    " quorvex.annotation.append are already persisted; this call only flips status to 'completed' and"
    " stamps finishedAt.\n\nPass an optional `title` (3-4 words) to refine the sidebar label after"
    " reading the diff; omit it to keep whatever was set at start time. An explicit empty string is"
    " treated the same as omitting.";

// Returns a new value on each call, so every property owns its schema and none is shared between
// tools.
V stringType() { return V::object({{"type", V::string("string")}}); }

// Produces a string schema limited to the given values: {"a", "b"} becomes {"type": "string",
// "enum": ["a", "b"]}. The order of the cases is kept.
V enumType(std::initializer_list<const char*> cases) {
  V::Array values;
  for (const char* c : cases) values.push_back(V::string(c));
  return V::object({{"type", V::string("string")}, {"enum", V::array(std::move(values))}});
}

/// {"type": "object", "required": [...], "properties": {...}}; "required" only when not empty.
V objectSchema(std::initializer_list<const char*> required, V::Object properties) {
  // properties is taken by value and moved in, so callers can pass a braced list without a further
  // copy. It is written even when empty, which gives the tools without arguments a plain object
  // schema.
  V::Object schema{{"type", V::string("object")}, {"properties", V::object(std::move(properties))}};
  // Leaving the member out for an empty list matters for JSON Schema draft 4, which does not allow
  // an empty "required" array.
  if (required.size() != 0) {
    V::Array names;
    for (const char* name : required) names.push_back(V::string(name));
    schema.emplace("required", V::array(std::move(names)));
  }
  return V::object(std::move(schema));
}

// The views are copied into strings, so a descriptor does not depend on the lifetime of the texts
// it was made from. The second field is left unset for every tool built here.
MCPToolDescriptor tool(std::string_view name, std::string_view description, V schema) {
  return {std::string(name), std::nullopt, std::string(description), std::move(schema)};
}

// Holds nine tools, in the order in which the list presents them. A name in a required list must
// also be a key of the same tool's properties; nothing here checks that, and a misspelled one
// would demand an argument that is not described. Rules between arguments, such as filePath
// against filePaths, cannot be expressed with objectSchema and are left to the handlers. The kind
// values for findings and replies share one enum: the first five are for findings, the last three
// for replies.
std::vector<MCPToolDescriptor> buildCatalogue() {
  namespace name = MCPWriteToolName;
  return {
      tool(name::repoList, repoListDescription, objectSchema({}, {})),
      tool(name::reviewersList, reviewersListDescription, objectSchema({}, {})),
      tool(name::reviewStart, reviewStartDescription,
           objectSchema({"repoId", "base", "head"},
                        {{"repoId", stringType()},
                         {"base", stringType()},
                         {"head", stringType()},
                         {"reviewerMode", enumType({"apiKey", "sampling", "agent", "external"})},
                         {"providerId", stringType()},
                         {"agentId", stringType()},
                         {"prompt", stringType()},
                         {"intent", stringType()},
                         {"model", stringType()},
                         {"title", stringType()}})),
      tool(
          name::reviewDiff, reviewDiffDescription,
          objectSchema({"reviewId"}, {{"reviewId", stringType()},
                                      {"filePath", stringType()},
                                      {"filePaths", V::object({{"type", V::string("array")}, {"items", stringType()}})},
                                      {"includeAllFiles", V::object({{"type", V::string("boolean")}})}})),
      tool(name::reviewResults, reviewResultsDescription, objectSchema({"reviewId"}, {{"reviewId", stringType()}})),
      tool(name::reviewCancel, reviewCancelDescription, objectSchema({"reviewId"}, {{"reviewId", stringType()}})),
      tool(name::commentAppend, commentAppendDescription,
           objectSchema({"reviewId", "severity", "body"},
                        {{"reviewId", stringType()},
                         {"path", stringType()},
                         {"line", V::object({{"type", V::string("integer")}})},
                         {"severity", enumType({"info", "suggestion", "warning", "error"})},
                         {"title", stringType()},
                         {"body", stringType()},
                         {"kind", enumType({"bug", "nit", "question", "explanation", "proposal", "counterpoint",
                                            "refinement", "agreement"})},
                         {"parentCommentId", stringType()}})),
      tool(name::annotationAppend, annotationAppendDescription,
           objectSchema({"reviewId", "label", "title", "body"}, {{"reviewId", stringType()},
                                                                 {"label", stringType()},
                                                                 {"title", stringType()},
                                                                 {"body", stringType()},
                                                                 {"section", stringType()}})),
      tool(name::reviewFinalize, reviewFinalizeDescription,
           objectSchema({"reviewId"}, {{"reviewId", stringType()},
                                       {"summary", stringType()},
                                       {"model", stringType()},
                                       {"title", stringType()}})),
  };
}

}  // namespace

// Returns a reference to the one shared list, so callers can keep it without copying and must not
// expect it to change while the program runs.
const std::vector<MCPToolDescriptor>& mcpWriteToolCatalogue() {
  // A function-local static is built on the first call, and C++ guarantees that this happens once
  // even when several threads arrive together. It also avoids depending on the initialization
  // order of globals in other source files. If building throws, the next call tries again.
  static const std::vector<MCPToolDescriptor> catalogue = buildCatalogue();
  return catalogue;
}

}  // namespace quorvex
