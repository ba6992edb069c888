// The cmark-gfm tree behind a MarkdownDocument; private to the module.
#pragma once

#include <cmark-gfm.h>

#include <cstddef>
#include <memory>
#include <string>

namespace quorvex {

struct CmarkNodeDeleter {
  void operator()(cmark_node* node) const noexcept { cmark_node_free(node); }
};
using CmarkNodePtr = std::unique_ptr<cmark_node, CmarkNodeDeleter>;

struct MarkdownTree {
  std::string source;
  /// The document node; never null. cmark's readers take non-const nodes, and nothing here writes.
  CmarkNodePtr root;
  /// The bytes of `source` handed to the parser, from its start; less than all of it when it was cut.
  std::size_t parsedLength = 0;
};

}  // namespace quorvex
