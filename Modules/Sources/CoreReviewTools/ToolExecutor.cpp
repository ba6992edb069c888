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

ToolCallPlan namedSearchPlan(std::string& name, std::optional<std::string>& path) {
  name = trimWhitespaceAndNewlines(name);
  if (path) path = trimWhitespaceAndNewlines(*path);
  const std::string shownPath = path.value_or("");
  std::string subject = fmt::format("name.len={} path={}", characterCount(name), shownPath);
  return ToolCallPlan{cacheKey({name, shownPath}), subject, subject};
}

}  // namespace quorvex
