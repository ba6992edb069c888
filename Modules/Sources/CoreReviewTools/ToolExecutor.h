// The shape every reviewer tool shares: one interface (name, definition, execute), one skeleton
// for execute() around the work that is each tool's own, and one base for the tools' problem types.
//
// The skeleton, in order: the call's name is checked ("Unknown tool …"), its arguments decoded (the
// tool's "Could not parse arguments …" text), the tool's plan() trims them and gives the cache key
// and what the log lines name; a cached answer is returned as it is; else run() gives the answer,
// a ToolProblem becomes "ERROR: " and its message, any other error (but cancellation, which leaves
// as it came and is never cached) "ERROR: " with the tool's failure prefix; the answer is cached.
// Log lines: "rejected unknown tool: …", "rejected malformed arguments: …", "<name> hit cache: …",
// "<name> ok: …", "<name> rejected: … reason=…" and "<name> failed: … error=…".
//
//   class ListDirExecutor final : public ToolExecutor<ListDirTool, ListDirArguments> { … };
#pragma once

#include "CoreReviewTools/RepoPathSandbox.h"
#include "CoreReviewTools/ToolSupport.h"

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// One reviewer tool as the bundle sees it.
class ReviewToolExecutor {
 public:
  virtual ~ReviewToolExecutor() = default;

  [[nodiscard]] virtual std::string_view name() const noexcept = 0;
  [[nodiscard]] virtual const ToolDef& definition() const = 0;
  /// The answer for the model; throws only CancellationError.
  [[nodiscard]] virtual std::string execute(const ToolCall& call, const CancelToken& token = {}) = 0;
};

/// How the skeleton caches and logs one decoded call.
struct ToolCallPlan {
  std::string key;
  /// Names the call in the "hit cache" and "ok" lines ("path=src/a.ts").
  std::string shown;
  /// Names the call in the "rejected" and "failed" lines.
  std::string subject;
};

/// What a tool's own work gave: the answer and the details of the "ok" line.
struct ToolOutcome {
  std::string answer;
  std::string details;
};

/// The texts the skeleton answers with for one tool.
struct ToolTexts {
  std::string_view malformedArguments;
  /// Put between "ERROR: " and the description of an error that is no tool problem.
  std::string_view failurePrefix;
  /// Whether a tool problem gets a "rejected" line.
  bool logsRejections = true;
};

/// One parameter of a tool's JSON schema.
struct ToolParameter {
  std::string_view name;
  /// "string", "integer" or "boolean".
  std::string_view type;
  /// As it stands in the JSON text (quotes already escaped).
  std::string description;
  /// Whether the schema asks for a value of at least 1.
  bool positive = false;
};

/// The JSON-schema text of a tool's parameters: an object of these properties in this order, the
/// first one required, no others allowed.
[[nodiscard]] std::string toolParametersSchema(std::initializer_list<ToolParameter> parameters);

/// "Unknown tool '<called>'. Expected '<expected>'."
[[nodiscard]] std::string unknownToolMessage(std::string_view called, std::string_view expected);

/// The arguments of the searches by symbol name (find_symbol, find_references, symbol_context).
struct SymbolQueryArguments {
  std::string name;
  std::optional<std::string> path;

  /// Throws JsonError unless the text is an object with a string "name" and, when present and not
  /// null, a string "path".
  [[nodiscard]] static SymbolQueryArguments decode(std::string_view argumentsJSON);
};

/// The optional "path" parameter of the searches by symbol name.
[[nodiscard]] ToolParameter searchScopeParameter();

/// The plan of the searches by symbol name and optional path (find_symbol, find_references,
/// symbol_context): both trimmed of white space and line breaks, keyed by both, logged as
/// "name.len=<characters> path=<path>".
[[nodiscard]] ToolCallPlan namedSearchPlan(SymbolQueryArguments& arguments);

/// `Tool` has `name`, `logCategory` and `definition()`; `Arguments` has a static `decode()` that throws
/// JsonError.
template <typename Tool, typename Arguments>
class ToolExecutor : public ReviewToolExecutor {
 public:
  ToolExecutor(const ToolExecutor&) = delete;
  ToolExecutor& operator=(const ToolExecutor&) = delete;

  [[nodiscard]] std::string_view name() const noexcept final { return Tool::name; }
  [[nodiscard]] const ToolDef& definition() const final { return Tool::definition(); }

  [[nodiscard]] std::string execute(const ToolCall& call, const CancelToken& token = {}) final {
    token.throwIfCancelled();
    const Logger& log = logger();
    if (call.name != Tool::name) {
      log.error("rejected unknown tool: {}", call.name);
      return std::string(kToolErrorPrefix) + unknownTool(call.name);
    }
    Arguments arguments;
    try {
      arguments = Arguments::decode(call.argumentsJSON);
    } catch (const JsonError&) {
      log.error("rejected malformed arguments: {}", call.argumentsJSON);
      return std::string(kToolErrorPrefix) + std::string(texts_.malformedArguments);
    }
    const ToolCallPlan planned = plan(arguments);
    if (auto cached = cache_.get(planned.key)) {
      log.info("{} hit cache: {} bytes={}", Tool::name, planned.shown, cached->size());
      return *cached;
    }
    std::string answer;
    try {
      ToolOutcome outcome = run(arguments, token);
      answer = std::move(outcome.answer);
      log.info("{} ok: {} {} bytes={}", Tool::name, planned.shown, outcome.details, answer.size());
    } catch (const ToolProblem& problem) {
      answer = std::string(kToolErrorPrefix) + problem.message();
      if (texts_.logsRejections) {
        log.error("{} rejected: {} reason={}", Tool::name, planned.subject, problem.description());
      }
    } catch (const CancellationError&) {
      throw;
    } catch (const std::exception& error) {
      answer = std::string(kToolErrorPrefix) + std::string(texts_.failurePrefix) + errorDescription(error);
      log.error("{} failed: {} error={}", Tool::name, planned.subject, errorDescription(error));
    }
    cache_.set(planned.key, answer);
    return answer;
  }

  [[nodiscard]] const ToolAnswerCache& cache() const noexcept { return cache_; }

  /// The tool's log, in its own category.
  [[nodiscard]] static const Logger& logger() {
    static const Logger log{std::string(kLogSubsystem), std::string(Tool::logCategory)};
    return log;
  }

 protected:
  explicit ToolExecutor(ToolTexts texts) : texts_(texts) {}
  ~ToolExecutor() override = default;

  /// Trims the decoded arguments in place; the cache key and the log's names for the call.
  [[nodiscard]] virtual ToolCallPlan plan(Arguments& arguments) const = 0;
  /// The tool's own work. Throws the tool's ToolProblem, any error, CancellationError.
  [[nodiscard]] virtual ToolOutcome run(const Arguments& arguments, const CancelToken& token) = 0;
  /// The answer (behind "ERROR: ") to a call by another name.
  [[nodiscard]] virtual std::string unknownTool(const std::string& called) const {
    return unknownToolMessage(called, Tool::name);
  }

 private:
  ToolTexts texts_;
  ToolAnswerCache cache_;
};

/// The base of each tool's problem type: its case, equality by case and payload, and the
/// sandbox's three refusals under the same case names in the tool's own `CaseType`.
template <typename Derived, typename CaseType>
class ToolProblemOf : public ToolProblem {
 public:
  using Case = CaseType;

  [[nodiscard]] Case kind() const noexcept { return case_; }

  [[nodiscard]] static Derived fromSandbox(RepoPathProblem::Case problem) {
    std::string message(RepoPathProblem::message(problem));
    switch (problem) {
      case RepoPathProblem::Case::absolutePath: return Derived(Case::absolutePath, {}, std::move(message));
      case RepoPathProblem::Case::pathTraversal: return Derived(Case::pathTraversal, {}, std::move(message));
      case RepoPathProblem::Case::outsideRepoRoot: break;
    }
    return Derived(Case::outsideRepoRoot, {}, std::move(message));
  }

  friend bool operator==(const Derived& a, const Derived& b) {
    return a.kind() == b.kind() && a.fields() == b.fields();
  }

 protected:
  /// `caseNames` holds the name of every case, in the order of `Case`.
  ToolProblemOf(Case kind, std::span<const std::string_view> caseNames, std::vector<ProblemField> fields,
                std::string message)
      : ToolProblem(caseNames[static_cast<std::size_t>(kind)], std::move(fields), std::move(message)), case_(kind) {}

  /// A case with one labelled text ("" for none) as its payload.
  [[nodiscard]] static Derived withField(Case kind, std::string label, std::string value, std::string message) {
    return Derived(kind, {{std::move(label), std::move(value)}}, std::move(message));
  }

 private:
  Case case_;
};

}  // namespace quorvex
