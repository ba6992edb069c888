/*
 * Turns a HighlighterLanguage value into a tree-sitter grammar that is linked into the program.
 * The C entry points declared first lead to the generated parsers; the switch in
 * treeSitterLanguage picks one and calls it, so a lookup reads no grammar file and keeps no state
 * here. A null result means the language has no grammar, and a caller that passes it on to
 * Parser::setLanguage gets an exception. Markdown takes two grammars, and the second has an
 * accessor of its own because no case of the switch returns it.
 */
#include "HighlightKit/TreeSitterGrammars.h"

extern "C" {
// The generated parsers export C symbols, so these declarations need C linkage; as plain C++
// functions their names would be mangled and fail to link.
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_hcl(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_markdown_inline(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_scss(void);
const TSLanguage* tree_sitter_sql(void);
const TSLanguage* tree_sitter_svelte(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_vue(void);
const TSLanguage* tree_sitter_yaml(void);
}

namespace quorvex {

const TSLanguage* treeSitterLanguage(HighlighterLanguage language) {
  switch (language) {
    // No grammar package for these can be built here; their files are shown without highlighting.
    case HighlighterLanguage::astro:
    case HighlighterLanguage::dockerfile:
    case HighlighterLanguage::graphql:
      return nullptr;
    case HighlighterLanguage::bash:
      return tree_sitter_bash();
    case HighlighterLanguage::c:
      return tree_sitter_c();
    case HighlighterLanguage::cpp:
      return tree_sitter_cpp();
    case HighlighterLanguage::css:
      return tree_sitter_css();
    case HighlighterLanguage::dart:
      return tree_sitter_dart();
    case HighlighterLanguage::go:
      return tree_sitter_go();
    case HighlighterLanguage::hcl:
      return tree_sitter_hcl();
    case HighlighterLanguage::html:
      return tree_sitter_html();
    case HighlighterLanguage::java:
      return tree_sitter_java();
    case HighlighterLanguage::javascript:
      return tree_sitter_javascript();
    case HighlighterLanguage::json:
      return tree_sitter_json();
    case HighlighterLanguage::kotlin:
      return tree_sitter_kotlin();
    case HighlighterLanguage::markdown:
      return tree_sitter_markdown();
    case HighlighterLanguage::php:
      return tree_sitter_php();
    case HighlighterLanguage::python:
      return tree_sitter_python();
    case HighlighterLanguage::ruby:
      return tree_sitter_ruby();
    case HighlighterLanguage::rust:
      return tree_sitter_rust();
    case HighlighterLanguage::scss:
      return tree_sitter_scss();
    case HighlighterLanguage::sql:
      return tree_sitter_sql();
    case HighlighterLanguage::svelte:
      return tree_sitter_svelte();
    case HighlighterLanguage::swift:
      return tree_sitter_swift();
    case HighlighterLanguage::toml:
      return tree_sitter_toml();
    // TSX and TypeScript cannot share a grammar: <T>value is a type assertion in TypeScript, while
    // in TSX the <T> opens an element.
    case HighlighterLanguage::tsx:
      return tree_sitter_tsx();
    case HighlighterLanguage::typescript:
      return tree_sitter_typescript();
    case HighlighterLanguage::vue:
      return tree_sitter_vue();
    case HighlighterLanguage::yaml:
      return tree_sitter_yaml();
  }
  // Reached only by a value that matches no case, such as an integer cast to the enum. The switch
  // has no default label, so a compiler can warn when a new language lacks a case.
  return nullptr;
}

const TSLanguage* markdownInlineTreeSitterLanguage() { return tree_sitter_markdown_inline(); }

}  // namespace quorvex
