/*
 * Turns the process's environ entries into a map, splitting each at its first '='.
 */
#include "ProviderACP/ProcessEnvironment.h"

#include <string_view>

extern char** environ;

namespace quorvex::acp {

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view pair(*entry);
    auto equals = pair.find('=');
    // Entries without a name are skipped. "A=b=c" becomes A with "b=c"; emplace keeps the first of
    // duplicate names.
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
  }
  return environment;
}

}  // namespace quorvex::acp
