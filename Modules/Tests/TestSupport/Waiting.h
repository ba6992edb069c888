// Waiting for another thread to reach a state in the tests, without timing anything: polls until
// the condition holds, failing the test after a generous bound so that a fault shows as a failure
// rather than a hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorvex::testing {

template <typename Condition>
[[nodiscard]] bool eventually(Condition condition, std::chrono::seconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quorvex::testing
