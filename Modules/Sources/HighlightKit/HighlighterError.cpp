/*
 * Builds the highlighter's exceptions, one named factory per failure kind. A factory fills the
 * fields its kind uses and leaves the rest empty or zero. All go through the private constructor,
 * which has describe() turn the same values into the what() text, so the message is fixed at
 * construction while the separate parts stay readable.
 */
#include "HighlightKit/HighlighterError.h"

#include <fmt/format.h>

#include <utility>

namespace quorvex {

namespace {

// Runs before the members exist, so it takes the parts as arguments; those the kind does not use
// are ignored.
std::string describe(HighlighterError::Kind kind, const std::string& language, const std::string& path,
                     std::uint32_t offset, const std::string& detail) {
  switch (kind) {
    case HighlighterError::Kind::missingHighlightsQuery:
      return fmt::format("missing highlights query for {}", language);
    case HighlighterError::Kind::unreadableQuery:
      return fmt::format("cannot read query {}: {}", path, detail);
    case HighlighterError::Kind::invalidQuery:
      return fmt::format("invalid query {} at byte {}: {}", path, offset, detail);
    case HighlighterError::Kind::languageRefused:
      return fmt::format("parser refuses the {} grammar: {}", language, detail);
  }
  // Reached only by a value outside the enumeration.
  return "highlighter error";
}

}  // namespace

// The base is initialised first, so describe() reads the strings before the moves below empty
// them.
HighlighterError::HighlighterError(Kind kind, std::string language, std::string path, std::uint32_t offset,
                                   std::string detail)
    : std::runtime_error(describe(kind, language, path, offset, detail)),
      kind_(kind),
      language_(std::move(language)),
      path_(std::move(path)),
      offset_(offset),
      detail_(std::move(detail)) {}

HighlighterError HighlighterError::missingHighlightsQuery(std::string language) {
  return {Kind::missingHighlightsQuery, std::move(language), {}, 0, {}};
}

HighlighterError HighlighterError::unreadableQuery(std::string path, std::string detail) {
  return {Kind::unreadableQuery, {}, std::move(path), 0, std::move(detail)};
}

HighlighterError HighlighterError::invalidQuery(std::string path, std::uint32_t offset, std::string detail) {
  // For "a.scm", 12 and "bad node" the message is "invalid query a.scm at byte 12: bad node".
  return {Kind::invalidQuery, {}, std::move(path), offset, std::move(detail)};
}

HighlighterError HighlighterError::languageRefused(std::string language, std::string detail) {
  return {Kind::languageRefused, std::move(language), {}, 0, std::move(detail)};
}

}  // namespace quorvex
