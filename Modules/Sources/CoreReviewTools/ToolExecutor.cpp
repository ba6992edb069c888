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

ToolCallPlan namedSearchPlan(std::string& name, std::optional<std::string>& path) {
  name = trimWhitespaceAndNewlines(name);
  if (path) path = trimWhitespaceAndNewlines(*path);
  const std::string shownPath = path.value_or("");
  std::string subject = fmt::format("name.len={} path={}", characterCount(name), shownPath);
  return ToolCallPlan{cacheKey({name, shownPath}), subject, subject};
}

}  // namespace quorvex
