// SamplingProviderError: the sampling provider's own failures. It carries no text for people; what()
// is for the log. Of its cases, the provider itself raises only samplingCapabilityMissing; the
// channel's failures reach the caller as the channel raised them.
#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace quorvex {

class SamplingProviderError : public std::exception {
 public:
  enum class Case {
    /// A reply that could not be read (payload: reason).
    malformedResponse,
    /// The client did not declare the sampling capability when it connected.
    samplingCapabilityMissing,
    /// The client connection is gone.
    connectionLost,
  };

  [[nodiscard]] static SamplingProviderError malformedResponse(std::string reason);
  [[nodiscard]] static SamplingProviderError samplingCapabilityMissing();
  [[nodiscard]] static SamplingProviderError connectionLost();

  [[nodiscard]] Case kind() const noexcept { return case_; }
  /// The reason of malformedResponse; empty otherwise.
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  /// Same case and the same reason.
  friend bool operator==(const SamplingProviderError& a, const SamplingProviderError& b);
  friend std::ostream& operator<<(std::ostream& out, const SamplingProviderError& e) { return out << e.what(); }

 private:
  SamplingProviderError(Case kind, std::string reason);

  Case case_;
  std::string reason_;
  std::string description_;
};

[[nodiscard]] const char* caseName(SamplingProviderError::Case kind) noexcept;

}  // namespace quorvex
