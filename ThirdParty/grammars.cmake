# Tree-sitter grammars compiled from their pinned npm packages, and their published highlight queries
# copied into the resource folder beside the binaries (<build>/share/quorvex, installed as
# <prefix>/share/quorvex), where HighlightKit reads them at run time.
#
# Targets: tree-sitter-grammar-<name> (one static library per grammar), tree-sitter-grammars (all of
# them), tree-sitter-grammar-queries (the copied queries).

set(_npm "${QUORVEX_NPM_MODULES}")
set(QUORVEX_RESOURCES_BUILD_DIR "${PROJECT_BINARY_DIR}/share/quorvex")

add_library(tree-sitter-grammars INTERFACE)

# quorvex_grammar(<name> <src dir> [DEFINITIONS ...] [SCANNER_FIX <header>] [SCANNER_OPTIONS ...]): parser.c
# plus the scanner found beside it; SCANNER_FIX names a header of grammar-fixes/ included ahead of the
# scanner, SCANNER_OPTIONS are extra compile options of the scanner.
function(quorvex_grammar name src)
  cmake_parse_arguments(ARG "" "SCANNER_FIX" "DEFINITIONS;SCANNER_OPTIONS" ${ARGN})
  if(NOT EXISTS "${src}/parser.c")
    message(FATAL_ERROR "grammar ${name}: ${src}/parser.c missing: run scripts/setup")
  endif()
  set(_sources "${src}/parser.c")
  set(_scanner)
  if(EXISTS "${src}/scanner.c")
    set(_scanner "${src}/scanner.c")
  elseif(EXISTS "${src}/scanner.cc")
    set(_scanner "${src}/scanner.cc")
  endif()
  list(APPEND _sources ${_scanner})
  set(_scanner_options ${ARG_SCANNER_OPTIONS})
  if(ARG_SCANNER_FIX)
    list(APPEND _scanner_options -include "${CMAKE_CURRENT_SOURCE_DIR}/grammar-fixes/${ARG_SCANNER_FIX}")
    set_source_files_properties("${_scanner}" PROPERTIES
      OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/grammar-fixes/${ARG_SCANNER_FIX}")
  endif()
  if(_scanner_options)
    set_source_files_properties("${_scanner}" PROPERTIES COMPILE_OPTIONS "${_scanner_options}")
  endif()
  set(_target tree-sitter-grammar-${name})
  add_library(${_target} STATIC ${_sources})
  target_include_directories(${_target} PRIVATE "${src}")
  target_compile_definitions(${_target} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${_target} PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF CXX_STANDARD 20)
  # Third-party code: no warnings, and no debug information (the parse tables are large and nobody
  # steps through them).
  target_compile_options(${_target} PRIVATE -w -g0)
  target_link_libraries(tree-sitter-grammars INTERFACE ${_target})
endfunction()

quorvex_grammar(bash "${_npm}/tree-sitter-bash/src")
quorvex_grammar(c "${_npm}/tree-sitter-c/src")
quorvex_grammar(cpp "${_npm}/tree-sitter-cpp/src")
quorvex_grammar(css "${_npm}/tree-sitter-css/src")
quorvex_grammar(dart "${_npm}/@sengac/tree-sitter-dart/src")
quorvex_grammar(go "${_npm}/tree-sitter-go/src")
quorvex_grammar(hcl "${_npm}/@tree-sitter-grammars/tree-sitter-hcl/src")
quorvex_grammar(html "${_npm}/tree-sitter-html/src")
quorvex_grammar(java "${_npm}/tree-sitter-java/src")
quorvex_grammar(javascript "${_npm}/tree-sitter-javascript/src")
quorvex_grammar(json "${_npm}/tree-sitter-json/src")
quorvex_grammar(kotlin "${_npm}/tree-sitter-kotlin/src" SCANNER_FIX kotlin-scanner.h)
quorvex_grammar(markdown "${_npm}/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src")
quorvex_grammar(markdown_inline "${_npm}/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/src")
quorvex_grammar(php "${_npm}/tree-sitter-php/php/src")
quorvex_grammar(python "${_npm}/tree-sitter-python/src")
quorvex_grammar(ruby "${_npm}/tree-sitter-ruby/src")
quorvex_grammar(rust "${_npm}/tree-sitter-rust/src")
quorvex_grammar(scss "${_npm}/tree-sitter-scss/src")
quorvex_grammar(sql "${_npm}/@derekstride/tree-sitter-sql/src")
quorvex_grammar(svelte "${_npm}/tree-sitter-svelte/src" SCANNER_FIX svelte-scanner.h)
quorvex_grammar(swift "${_npm}/tree-sitter-swift/src" SCANNER_FIX swift-scanner.h)
quorvex_grammar(toml "${_npm}/@tree-sitter-grammars/tree-sitter-toml/src")
quorvex_grammar(tsx "${_npm}/tree-sitter-typescript/tsx/src")
quorvex_grammar(typescript "${_npm}/tree-sitter-typescript/typescript/src")
# The Vue scanner compiles in its own copy of the HTML scanner, whose entry points would clash with
# those of tree-sitter-html.
set(_vue_html_renames)
foreach(_fn create destroy scan serialize deserialize)
  list(APPEND _vue_html_renames
    tree_sitter_html_external_scanner_${_fn}=quorvex_vue_embedded_html_external_scanner_${_fn})
endforeach()
quorvex_grammar(vue "${_npm}/tree-sitter-vue/src" DEFINITIONS ${_vue_html_renames})
quorvex_grammar(yaml "${_npm}/@tree-sitter-grammars/tree-sitter-yaml/src")

# Published highlight queries, one folder per grammar bundle name (the names HighlightKit looks for).
# HCL and Vue publish none; HighlightKit ships its own for them.
set(_published_queries
  TreeSitterBash_TreeSitterBash "tree-sitter-bash/queries"
  TreeSitterC_TreeSitterC "tree-sitter-c/queries"
  TreeSitterCPP_TreeSitterCPP "tree-sitter-cpp/queries"
  TreeSitterCSS_TreeSitterCSS "tree-sitter-css/queries"
  TreeSitterDart_TreeSitterDart "@sengac/tree-sitter-dart/queries"
  TreeSitterGo_TreeSitterGo "tree-sitter-go/queries"
  TreeSitterHTML_TreeSitterHTML "tree-sitter-html/queries"
  TreeSitterJava_TreeSitterJava "tree-sitter-java/queries"
  TreeSitterJavaScript_TreeSitterJavaScript "tree-sitter-javascript/queries"
  TreeSitterJSON_TreeSitterJSON "tree-sitter-json/queries"
  TreeSitterKotlin_TreeSitterKotlin "tree-sitter-kotlin/queries"
  TreeSitterMarkdown_TreeSitterMarkdown "@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries"
  TreeSitterPHP_TreeSitterPHP "tree-sitter-php/queries"
  TreeSitterPython_TreeSitterPython "tree-sitter-python/queries"
  TreeSitterRuby_TreeSitterRuby "tree-sitter-ruby/queries"
  TreeSitterRust_TreeSitterRust "tree-sitter-rust/queries"
  TreeSitterSCSS_TreeSitterSCSS "tree-sitter-scss/queries"
  TreeSitterSql_TreeSitterSql "@derekstride/tree-sitter-sql/queries"
  TreeSitterSvelte_TreeSitterSvelte "tree-sitter-svelte/queries"
  TreeSitterSwift_TreeSitterSwift "tree-sitter-swift/queries"
  TreeSitterTOML_TreeSitterTOML "@tree-sitter-grammars/tree-sitter-toml/queries"
  TreeSitterTypeScript_TreeSitterTSX "tree-sitter-typescript/queries"
  TreeSitterTypeScript_TreeSitterTypeScript "tree-sitter-typescript/queries"
  TreeSitterYAML_TreeSitterYAML "@tree-sitter-grammars/tree-sitter-yaml/queries"
)
set(_query_outputs)
list(LENGTH _published_queries _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _published_queries ${_i} _bundle)
  list(GET _published_queries ${_j} _dir)
  set(_from "${_npm}/${_dir}/highlights.scm")
  set(_to "${QUORVEX_RESOURCES_BUILD_DIR}/${_bundle}.bundle/queries/highlights.scm")
  if(NOT EXISTS "${_from}")
    message(FATAL_ERROR "highlight query missing at ${_from}: run scripts/setup")
  endif()
  add_custom_command(OUTPUT "${_to}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${_from}" "${_to}"
    DEPENDS "${_from}"
    COMMENT "Copying highlight query of ${_bundle}"
    VERBATIM)
  list(APPEND _query_outputs "${_to}")
endforeach()
add_custom_target(tree-sitter-grammar-queries ALL DEPENDS ${_query_outputs})

include(GNUInstallDirs)
install(DIRECTORY "${QUORVEX_RESOURCES_BUILD_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/quorvex")
