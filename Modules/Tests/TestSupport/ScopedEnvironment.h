// ScopedEnvironment: sets (or unsets, for nullopt) an environment variable of the test process for one
// scope and restores the earlier value after. Not for tests whose threads read the variable meanwhile.
//
//   ScopedEnvironment xdg("XDG_DATA_HOME", dir.path().string());
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvex {

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quorvex
