// Compact text forms of chunks and stream outcomes, so that expectations read as one line each.
#pragma once

#include "ProviderKit/Provider.h"
#include "ProviderKit/ProviderError.h"

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::testing {

inline std::string describe(const std::vector<ChatChunk>& chunks) {
  std::ostringstream out;
  for (std::size_t i = 0; i < chunks.size(); ++i) out << (i ? "; " : "") << chunks[i];
  return out.str();
}

/// Everything a stream delivers, and how it ended: "" for a normal end, else the error's what().
struct StreamOutcome {
  std::vector<ChatChunk> chunks;
  std::exception_ptr error;

  [[nodiscard]] std::string text() const { return describe(chunks); }
  [[nodiscard]] std::string ending() const {
    if (!error) return "";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "?";
  }
  /// The ProviderError the stream ended with; fails the test when it ended otherwise.
  [[nodiscard]] ProviderError providerError() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const ProviderError& e) {
      return e;
    } catch (...) {
    }
    ADD_FAILURE() << "stream did not end with a ProviderError: " << ending();
    return ProviderError::missingAPIKey();
  }
};

inline StreamOutcome drain(ChatStream& stream) {
  StreamOutcome outcome;
  try {
    while (auto chunk = stream.next()) outcome.chunks.push_back(std::move(*chunk));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

}  // namespace quorvex::testing
