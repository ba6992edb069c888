/*
 * Builds the sampling provider's error values and their log text. The factories go through one
 * private constructor, which fixes the case, reason and description together.
 */
#include "ProviderMCPSampling/SamplingProviderError.h"

#include <utility>

namespace quorvex {

const char* caseName(SamplingProviderError::Case kind) noexcept {
  switch (kind) {
    case SamplingProviderError::Case::malformedResponse: return "malformedResponse";
    case SamplingProviderError::Case::samplingCapabilityMissing: return "samplingCapabilityMissing";
    case SamplingProviderError::Case::connectionLost: return "connectionLost";
  }
  // Reached only with a value outside the enumeration.
  return "";
}

SamplingProviderError::SamplingProviderError(Case kind, std::string reason) : case_(kind), reason_(std::move(reason)) {
  // Built here and stored so that what() can return a pointer without allocating. It reads the
  // member reason_, since the parameter has already been moved from.
  description_ = kind == Case::malformedResponse ? "malformedResponse(reason: \"" + reason_ + "\")" : caseName(kind);
}

SamplingProviderError SamplingProviderError::malformedResponse(std::string reason) {
  return SamplingProviderError(Case::malformedResponse, std::move(reason));
}
SamplingProviderError SamplingProviderError::samplingCapabilityMissing() {
  return SamplingProviderError(Case::samplingCapabilityMissing, {});
}
SamplingProviderError SamplingProviderError::connectionLost() { return SamplingProviderError(Case::connectionLost, {}); }

bool operator==(const SamplingProviderError& a, const SamplingProviderError& b) {
  // The description follows from these two fields, so comparing it would add nothing.
  return a.case_ == b.case_ && a.reason_ == b.reason_;
}

}  // namespace quorvex
