/*
 * Turns the kind of a first diagnostic into a readiness value through one fixed switch, keeping no
 * state.
 */
#include "CoreCodeIntelligence/CodeIntelligenceKinds.h"

namespace quorvex {

CodeIntelligenceReadiness readiness(CodeIntelligenceDiagnosticKind firstKind) noexcept {
  switch (firstKind) {
    case CodeIntelligenceDiagnosticKind::unsupportedLanguage: return CodeIntelligenceReadiness::unsupported;
    case CodeIntelligenceDiagnosticKind::parseFailure: return CodeIntelligenceReadiness::failed;
    case CodeIntelligenceDiagnosticKind::backendUnavailable: return CodeIntelligenceReadiness::unavailable;
    case CodeIntelligenceDiagnosticKind::backendNotReady: return CodeIntelligenceReadiness::unprepared;
    case CodeIntelligenceDiagnosticKind::staleIndex: return CodeIntelligenceReadiness::stale;
    case CodeIntelligenceDiagnosticKind::timedOut: return CodeIntelligenceReadiness::timedOut;
    // These four do not lower the readiness: a truncated result, for one, still counts as ready.
    case CodeIntelligenceDiagnosticKind::truncated:
    case CodeIntelligenceDiagnosticKind::limitReached:
    case CodeIntelligenceDiagnosticKind::invalidRequest:
    case CodeIntelligenceDiagnosticKind::unknown: return CodeIntelligenceReadiness::ready;
  }
  // Reached only by a value outside the listed enumerators; without a default label, compilers can
  // warn when a new kind has no case.
  return CodeIntelligenceReadiness::ready;
}

}  // namespace quorvex
