// Internal to HighlightKit: the fixed per-language tables that say whether a syntax node declares a
// symbol, which node holds its name and what kind of symbol it is. Node types and field names are
// those of the grammars compiled in; a row whose node type a grammar never emits never matches.
#pragma once

#include "HighlightKit/HighlighterLanguage.h"
#include "HighlightKit/SymbolExtractor.h"

#include <tree_sitter/api.h>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace quorvex::declarations {

struct SymbolCandidate {
  /// The declaration: its rows give the lines, its text the signature.
  TSNode node;
  /// The node whose text is the name.
  TSNode nameNode;
  SymbolKind kind;
};

using TypeSet = std::initializer_list<std::string_view>;

/// The candidate of a node, or nothing when the language has no rules, no row matches the node's
/// type, or the matching row finds no name. `source` is the UTF-16 text parsed (the Swift rule reads
/// the declaration keyword from it).
[[nodiscard]] std::optional<SymbolCandidate> candidate(TSNode node, HighlighterLanguage language,
                                                       std::u16string_view source);

/// The first proper descendant, in pre-order over all children, whose type is in the set.
[[nodiscard]] std::optional<TSNode> firstDescendant(TSNode node, TypeSet types);
/// Whether a proper ancestor has a type in the set.
[[nodiscard]] bool hasAncestor(TSNode node, TypeSet types);

}  // namespace quorvex::declarations
