// Our own environment as a map, the starting point of every child's environment (internal).
#pragma once

#include <map>
#include <string>

namespace quorvex::acp {

[[nodiscard]] std::map<std::string, std::string> processEnvironment();

}  // namespace quorvex::acp
