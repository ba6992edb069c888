#include "DesignSystemComponents/MarkdownDocument.h"

#include "DesignSystemComponents/MarkdownTree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <mutex>

namespace quorvex {
namespace {

struct CmarkParserDeleter {
  void operator()(cmark_parser* parser) const noexcept { cmark_parser_free(parser); }
};

CmarkNodePtr parseTree(std::string_view markdown) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  std::unique_ptr<cmark_parser, CmarkParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  for (const char* name : {"table", "tasklist", "strikethrough"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  return CmarkNodePtr(cmark_parser_finish(parser.get()));
}

const std::shared_ptr<const MarkdownTree>& emptyTree() {
  static const auto tree = std::make_shared<const MarkdownTree>(MarkdownTree{std::string(), parseTree("")});
  return tree;
}

}  // namespace

MarkdownDocument::MarkdownDocument() : tree_(emptyTree()) {}

MarkdownDocument MarkdownDocument::parse(std::string_view markdown) {
  if (markdown.empty()) {
    return MarkdownDocument();
  }
  return MarkdownDocument(std::make_shared<const MarkdownTree>(MarkdownTree{std::string(markdown), parseTree(markdown)}));
}

const std::string& MarkdownDocument::source() const noexcept { return tree_->source; }

}  // namespace quorvex
