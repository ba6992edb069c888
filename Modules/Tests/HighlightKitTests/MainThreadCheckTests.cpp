// Highlighting and symbol extraction refuse the main thread in debug builds.
#include "HighlightKit/HighlightTheme.h"
#include "HighlightKit/Highlighter.h"
#include "HighlightKit/SymbolExtractor.h"
#include "TestHelpers.h"
#include "TestSupport/MainThreadChecks.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace main_thread_check_tests {

// Each entry point gets a check of its own, because a refusal by one says nothing about the
// others.
TEST(HighlightMainThreadTest, ParsingEntryPointsAbortOnTheMainThreadOnly) {
  // Held by reference, so the two highlighter checks below use the same instance.
  Highlighter& highlighter = testing::highlighterFor(HighlighterLanguage::cpp);
  testing::expectRefusedOnMainThread([&] { (void)highlighter.tokens("int x;"); }, "Highlighter.tokens");
  testing::expectRefusedOnMainThread([&] { (void)highlighter.highlightLines({"int x;"}, HighlightTheme::dark()); },
                                     "Highlighter.highlightLines");
  // The .cpp path names a language with symbol rules, so the call cannot end early as unsupported.
  const SymbolExtractor extractor;
  testing::expectRefusedOnMainThread([&] { (void)extractor.extract("a.cpp", "int x;"); }, "SymbolExtractor.extract");
}

}  // namespace
}  // namespace quorvex
