// Internal to HighlightKit: the tree-sitter grammar compiled in for each language.
#pragma once

#include "HighlightKit/HighlighterLanguage.h"

#include <tree_sitter/api.h>

namespace quorvex {

/// The grammar of a language; null for astro, dockerfile and graphql, whose grammars are not built.
[[nodiscard]] const TSLanguage* treeSitterLanguage(HighlighterLanguage language);

/// The inline grammar of tree-sitter-markdown, used only to parse the inline text of Markdown blocks.
[[nodiscard]] const TSLanguage* markdownInlineTreeSitterLanguage();

}  // namespace quorvex
