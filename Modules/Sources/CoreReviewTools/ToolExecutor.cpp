/*
 * Builds the texts and plans that the shared tool skeleton relies on: the refusal for a wrong tool
 * name, the JSON schema text of a tool's parameters, and the decoding and planning of searches by
 * symbol name. For those searches decode() comes first and namedSearchPlan() then trims the
 * decoded arguments in place, so the search sees the same text the cache key was made from.
 */
#include "CoreReviewTools/ToolExecutor.h"

#include <fmt/format.h>

namespace quorvex {

std::string unknownToolMessage(std::string_view called, std::string_view expected) {
  std::string message = "Unknown tool '";
  message += called;
  message += "'. Expected '";
  message += expected;
  message += "'.";
  return message;
}

std::string toolParametersSchema(std::initializer_list<ToolParameter> parameters) {
  std::string schema = "{\n  \"type\": \"object\",\n  \"properties\": {\n";
  bool first = true;
  for (const ToolParameter& parameter : parameters) {
    if (!first) schema += ",\n";
    first = false;
    // The schema is itself a format string here, so each literal brace is doubled for fmt.
    schema += fmt::format("    \"{}\": {{\n      \"type\": \"{}\",\n", parameter.name, parameter.type);
    if (parameter.positive) schema += "      \"minimum\": 1,\n";
    schema += fmt::format("      \"description\": \"{}\"\n    }}", parameter.description);
  }
  const std::string_view required = parameters.size() > 0 ? parameters.begin()->name : std::string_view();
  schema += fmt::format("\n  }},\n  \"required\": [\"{}\"],\n  \"additionalProperties\": false\n}}", required);
  return schema;
}

ToolParameter searchScopeParameter() {
  return ToolParameter{"path", "string", "Optional repo-relative file or directory path to search within."};
}

SymbolQueryArguments SymbolQueryArguments::decode(std::string_view argumentsJSON) {
  const Json json = parseJson(argumentsJSON);
  const JsonObjectReader reader(json);
  return SymbolQueryArguments{reader.required<std::string>("name"), reader.optional<std::string>("path")};
}

ToolCallPlan namedSearchPlan(SymbolQueryArguments& arguments) {
  arguments.name = trimWhitespaceAndNewlines(arguments.name);
  if (arguments.path) arguments.path = trimWhitespaceAndNewlines(*arguments.path);
  // An absent path and one that trims to nothing give the same key: " Foo " without a path becomes
  // "Foo|", logged as "name.len=3 path=".
  const std::string shownPath = arguments.path.value_or("");
  std::string subject = fmt::format("name.len={} path={}", characterCount(arguments.name), shownPath);
  return ToolCallPlan{cacheKey({arguments.name, shownPath}), subject, subject};
}

}  // namespace quorvex
