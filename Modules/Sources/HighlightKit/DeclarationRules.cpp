/*
 * Maps one syntax node to at most one symbol candidate. candidate() picks a rule function by
 * language, which compares the node's type string, settles a kind and finds the name node either
 * through a grammar field or by a pre-order search of the subtree. The rule functions hand their
 * result to make(), so a matching row without a name ends in nothing rather than in a nameless
 * symbol. Where a grammar uses one node type for free functions and members, the ancestors decide
 * between function and method. No state is kept between calls, and each call judges only the node
 * it is given.
 */
#include "HighlightKit/DeclarationRules.h"

#include "HighlightKit/TreeSitterBinding.h"

#include <algorithm>

namespace quorvex::declarations {

namespace {

bool typeIn(std::string_view type, TypeSet types) { return std::find(types.begin(), types.end(), type) != types.end(); }

// An empty type is refused before the search, so a node without a type name matches no set.
// firstDescendant and hasAncestor rely on this too.
bool isOneOf(std::string_view type, TypeSet types) { return !type.empty() && typeIn(type, types); }

// Taking the name as an optional lets the rules pass the result of a field lookup or a search
// straight in; the missing-name case is handled here once.
std::optional<SymbolCandidate> make(TSNode node, std::optional<TSNode> name, SymbolKind kind) {
  if (!name) return std::nullopt;
  return SymbolCandidate{node, *name, kind};
}

// The rules that search for a name instead of reading a field take the first node of these types.
std::optional<TSNode> firstName(TSNode node) {
  // The position in the tree decides, not the order of the types in this list: the match met first
  // in pre-order wins.
  return firstDescendant(node, {"identifier", "type_identifier", "simple_identifier", "scoped_identifier"});
}

// An enclosing type counts at any depth, not just as the direct parent. In Python, for instance, a
// function nested in a method's body also has the class above it and is reported as a method.
SymbolKind methodOrFunction(TSNode node, TypeSet enclosing) {
  return hasAncestor(node, enclosing) ? SymbolKind::method : SymbolKind::function;
}

// The name below a function's declarator. Inside a class body the C++ grammar calls a member
// function's name a field_identifier, which must count too, or no method declared or defined in a
// class would ever be found.
std::optional<TSNode> functionName(TSNode declarator) {
  // Only nodes below the declarator are searched, so a declarator that is itself a bare identifier
  // gives no name. For "void run()" the function declarator is passed in and its identifier child
  // is found.
  return firstDescendant(
      declarator, {"identifier", "type_identifier", "simple_identifier", "scoped_identifier", "field_identifier"});
}

// C and C++ share these rows with two differences: in C a function is never a method, and a
// declaration without a body yields nothing.
std::optional<SymbolCandidate> cFamilyCandidate(TSNode node, std::string_view type, HighlighterLanguage language) {
  bool cpp = language == HighlighterLanguage::cpp;
  if (type == "function_definition") {
    auto declarator = ts::childByField(node, "declarator");
    if (!declarator) return std::nullopt;
    // Members defined inside the class body have a field_declaration_list above them. One defined
    // outside, as in "void A::run() {}", has none and counts as a function.
    SymbolKind kind = cpp ? methodOrFunction(node, {"field_declaration_list"}) : SymbolKind::function;
    return make(node, functionName(*declarator), kind);
  }
  if (type == "declaration" || type == "field_declaration") {
    if (!cpp) return std::nullopt;
    auto declarator = ts::childByField(node, "declarator");
    if (!declarator) return std::nullopt;
    // A prototype's declarator is often the function declarator itself ("void run();"), so it
    // counts as well as one nested deeper ("int *make();").
    if (ts::nodeType(*declarator) != "function_declarator" && !firstDescendant(*declarator, {"function_declarator"})) {
      // Variables and data members leave here: the declarator of "int count;" is a plain
      // identifier with no function declarator in or below it.
      return std::nullopt;
    }
    return make(node, functionName(*declarator), methodOrFunction(node, {"field_declaration_list"}));
  }
  if (type == "struct_specifier" || type == "union_specifier") {
    // An anonymous struct or union has no name field, so make() drops it.
    return make(node, ts::childByField(node, "name"), SymbolKind::struct_);
  }
  if (type == "class_specifier") return make(node, ts::childByField(node, "name"), SymbolKind::class_);
  if (type == "enum_specifier") return make(node, ts::childByField(node, "name"), SymbolKind::enum_);
  if (type == "type_definition" || type == "alias_declaration")
    return make(node, firstName(node), SymbolKind::typeAlias);
  return std::nullopt;
}

// Mixins are reported as interfaces. The rows differ in how they find the name: some read the
// "name" field, others take the first identifier in the subtree.
std::optional<SymbolCandidate> dartCandidate(TSNode node, std::string_view type) {
  if (type == "class_definition" || type == "class_declaration") return make(node, firstName(node), SymbolKind::class_);
  if (type == "enum_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::enum_);
  if (type == "mixin_declaration") return make(node, firstName(node), SymbolKind::interface);
  if (type == "extension_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::extensionDecl);
  if (type == "function_signature") {
    return make(node, ts::childByField(node, "name"), methodOrFunction(node, {"class_body"}));
  }
  if (type == "function_body_declaration") return make(node, firstName(node), methodOrFunction(node, {"class_body"}));
  if (type == "typedef") return make(node, firstName(node), SymbolKind::typeAlias);
  return std::nullopt;
}

// The kind comes from the node on the right of the name: "type P struct{}" gives a struct, "type R
// interface{}" an interface, and anything else, such as "type ID int", a type alias.
SymbolKind goTypeKind(TSNode node) {
  auto typeNode = ts::childByField(node, "type");
  if (!typeNode) return SymbolKind::typeAlias;
  std::string_view type = ts::nodeType(*typeNode);
  if (type == "interface_type") return SymbolKind::interface;
  if (type == "struct_type") return SymbolKind::struct_;
  return SymbolKind::typeAlias;
}

// Types are matched on the single spec, not on the declaration around it, so a grouped "type ( A
// int; B struct{} )" gives a candidate for A and another for B. Methods have a node type of their
// own, so no ancestor has to be checked.
std::optional<SymbolCandidate> goCandidate(TSNode node, std::string_view type) {
  if (type == "function_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::function);
  if (type == "method_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::method);
  if (type == "type_spec" || type == "type_alias") return make(node, ts::childByField(node, "name"), goTypeKind(node));
  return std::nullopt;
}

// The branches only choose a kind, and the shared exit reads the "name" field. Fields return early
// because their name lies one level deeper. Records count as classes, annotation types as
// interfaces and constructors as methods.
std::optional<SymbolCandidate> javaCandidate(TSNode node, std::string_view type) {
  std::optional<SymbolKind> kind;
  if (isOneOf(type, {"class_declaration", "record_declaration"})) {
    kind = SymbolKind::class_;
  } else if (type == "enum_declaration") {
    kind = SymbolKind::enum_;
  } else if (isOneOf(type, {"interface_declaration", "annotation_type_declaration"})) {
    kind = SymbolKind::interface;
  } else if (isOneOf(type, {"method_declaration", "constructor_declaration"})) {
    kind = SymbolKind::method;
  } else if (isOneOf(type, {"field_declaration", "constant_declaration"})) {
    // A field names itself on its declarator ("int a = 1, b;"); the first one names the declaration.
    auto declarator = ts::childByField(node, "declarator");
    if (!declarator) return std::nullopt;
    return make(node, ts::childByField(*declarator, "name"), SymbolKind::property);
  }
  if (!kind) return std::nullopt;
  return make(node, ts::childByField(node, "name"), *kind);
}

// True for "f = () => 1", false for "n = 3", and false for a declarator without an initial value,
// which has no "value" field.
bool hasFunctionValue(TSNode node) {
  auto value = ts::childByField(node, "value");
  // "function_expression" is what the grammars compiled in call the "function" expression of older ones.
  return value &&
         isOneOf(ts::nodeType(*value), {"arrow_function", "function", "function_expression", "generator_function"});
}

// Serves JavaScript, TypeScript and TSX alike. Rows for syntax that only TypeScript has, such as
// interfaces and type aliases, simply find no match in a JavaScript tree.
std::optional<SymbolCandidate> scriptCandidate(TSNode node, std::string_view type) {
  std::optional<SymbolKind> kind;
  if (isOneOf(type, {"class_declaration", "abstract_class_declaration"})) {
    kind = SymbolKind::class_;
  } else if (isOneOf(type, {"function_declaration", "generator_function_declaration"})) {
    kind = SymbolKind::function;
  } else if (type == "interface_declaration") {
    kind = SymbolKind::interface;
  } else if (type == "method_definition") {
    kind = SymbolKind::method;
  } else if (type == "type_alias_declaration") {
    kind = SymbolKind::typeAlias;
  } else if (type == "variable_declarator") {
    // Each declarator is judged by itself, not the statement around it: in "const a = () => 1, b =
    // 2" a becomes a function and b is left out.
    if (!hasFunctionValue(node)) return std::nullopt;
    kind = SymbolKind::function;
  }
  if (!kind) return std::nullopt;
  return make(node, ts::childByField(node, "name"), *kind);
}

std::optional<SymbolCandidate> kotlinClassCandidate(TSNode node) {
  SymbolKind kind = SymbolKind::class_;
  if (firstDescendant(node, {"enum"})) {
    kind = SymbolKind::enum_;
  } else if (firstDescendant(node, {"interface"})) {
    kind = SymbolKind::interface;
  }
  return make(node, firstName(node), kind);
}

// Names are found by searching the subtree instead of reading a field. Both spellings of the type
// alias node lead to the same kind.
std::optional<SymbolCandidate> kotlinCandidate(TSNode node, std::string_view type) {
  if (type == "class_declaration") return kotlinClassCandidate(node);
  if (isOneOf(type, {"object_declaration", "companion_object"})) return make(node, firstName(node), SymbolKind::class_);
  if (type == "function_declaration") {
    // Objects and companions have a "class_body" too; an enum class's members sit in its own body type.
    return make(node, firstName(node), methodOrFunction(node, {"class_body", "object_body", "enum_class_body"}));
  }
  if (type == "property_declaration") return make(node, firstName(node), SymbolKind::property);
  if (type == "typealias_declaration" || type == "type_alias") {
    return make(node, firstName(node), SymbolKind::typeAlias);
  }
  return std::nullopt;
}

// "private $a = 1, $b;": the first element names the declaration, by its name without the "$", as
// "$this->a" spells it.
std::optional<SymbolCandidate> phpPropertyCandidate(TSNode node) {
  auto element = firstDescendant(node, {"property_element"});
  if (!element) return std::nullopt;
  auto variable = ts::childByField(*element, "name");
  if (!variable) return std::nullopt;
  return make(node, firstDescendant(*variable, {"name"}), SymbolKind::property);
}

// Functions and methods have separate node types here, so the kind needs no look at the ancestors.
// Traits are reported as classes.
std::optional<SymbolCandidate> phpCandidate(TSNode node, std::string_view type) {
  std::optional<SymbolKind> kind;
  if (isOneOf(type, {"class_declaration", "trait_declaration"})) {
    kind = SymbolKind::class_;
  } else if (type == "enum_declaration") {
    kind = SymbolKind::enum_;
  } else if (type == "interface_declaration") {
    kind = SymbolKind::interface;
  } else if (type == "function_definition") {
    kind = SymbolKind::function;
  } else if (type == "method_declaration") {
    kind = SymbolKind::method;
  } else if (type == "property_declaration") {
    return phpPropertyCandidate(node);
  }
  if (!kind) return std::nullopt;
  return make(node, ts::childByField(node, "name"), *kind);
}

// A decorated function or class is matched at its inner definition node, so the decorators lie
// outside the candidate's node.
std::optional<SymbolCandidate> pythonCandidate(TSNode node, std::string_view type) {
  if (type == "class_definition") return make(node, ts::childByField(node, "name"), SymbolKind::class_);
  if (type == "function_definition") {
    return make(node, ts::childByField(node, "name"), methodOrFunction(node, {"class_definition"}));
  }
  return std::nullopt;
}

// The keyword tokens "class" and "module" have the same type strings as the declarations they
// open. A token has no "name" field, so it matches a row but make() turns it into nothing.
std::optional<SymbolCandidate> rubyCandidate(TSNode node, std::string_view type) {
  if (type == "class") return make(node, ts::childByField(node, "name"), SymbolKind::class_);
  if (type == "module") return make(node, ts::childByField(node, "name"), SymbolKind::interface);
  if (type == "method" || type == "singleton_method") {
    return make(node, ts::childByField(node, "name"), methodOrFunction(node, {"class", "module"}));
  }
  return std::nullopt;
}

// An impl block is no symbol itself; it only makes the functions inside it methods. A
// function_signature_item is a function without a body, as in a trait, and is treated like one
// with a body.
std::optional<SymbolCandidate> rustCandidate(TSNode node, std::string_view type) {
  if (type == "struct_item") return make(node, ts::childByField(node, "name"), SymbolKind::struct_);
  if (type == "enum_item") return make(node, ts::childByField(node, "name"), SymbolKind::enum_);
  if (type == "trait_item") return make(node, ts::childByField(node, "name"), SymbolKind::interface);
  if (type == "function_item" || type == "function_signature_item") {
    return make(node, ts::childByField(node, "name"), methodOrFunction(node, {"impl_item", "trait_item"}));
  }
  return std::nullopt;
}

// The grammar uses class_declaration for classes, structs, enums, actors and extensions alike, so
// the node type cannot tell them apart and the source text of the keyword is read. For "struct P
// {}" the keyword text is "struct", which gives a struct.
std::optional<SymbolCandidate> swiftCandidate(TSNode node, std::string_view type, std::u16string_view source) {
  if (type == "class_declaration") {
    // Stays in force when the keyword field is absent or its text is none of those compared below.
    SymbolKind kind = SymbolKind::class_;
    if (auto keyword = ts::childByField(node, "declaration_kind")) {
      std::u16string_view text = ts::nodeText(*keyword, source);
      if (text == u"actor") {
        kind = SymbolKind::actor;
      } else if (text == u"enum") {
        kind = SymbolKind::enum_;
      } else if (text == u"extension") {
        kind = SymbolKind::extensionDecl;
      } else if (text == u"struct") {
        kind = SymbolKind::struct_;
      }
    }
    return make(node, ts::childByField(node, "name"), kind);
  }
  if (type == "function_declaration") {
    return make(node, ts::childByField(node, "name"), methodOrFunction(node, {"class_body"}));
  }
  if (type == "protocol_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::protocol);
  if (type == "property_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::property);
  if (type == "typealias_declaration") return make(node, ts::childByField(node, "name"), SymbolKind::typeAlias);
  return std::nullopt;
}

}  // namespace

// Walks the subtree with one cursor instead of recursion, so deep nesting does not use up the call
// stack. The starting node itself is never tested. For A with children B (holding C) and D the
// order is B, C, D; climbing from D then reaches A and ends the search.
std::optional<TSNode> firstDescendant(TSNode node, TypeSet types) {
  ts::TreeCursor cursor(node);
  if (!cursor.gotoFirstChild()) return std::nullopt;
  for (;;) {
    TSNode current = cursor.node();
    if (isOneOf(ts::nodeType(current), types)) return current;
    // Children come before siblings, which makes the walk pre-order. Only a node without children
    // goes on to the climbing loop.
    if (cursor.gotoFirstChild()) continue;
    for (;;) {
      // Climbs until some level has a next sibling, which the outer loop then tests. Nodes passed
      // on the way up were tested on the way down and are not tested again.
      if (cursor.gotoNextSibling()) break;
      if (!cursor.gotoParent()) return std::nullopt;
      // Back at the starting node: its subtree is exhausted.
      if (ts_node_eq(cursor.node(), node)) return std::nullopt;
    }
  }
}

bool hasAncestor(TSNode node, TypeSet types) {
  // Walking down from the root visits each ancestor once, where repeated parent lookups would each
  // start from the root again.
  TSNode current = ts_tree_root_node(node.tree);
  // Stopping at the node itself keeps its own type out of the answer. For the root the loop does
  // not run and the result is false.
  while (!ts_node_is_null(current) && !ts_node_eq(current, node)) {
    if (isOneOf(ts::nodeType(current), types)) return true;
    TSNode next = ts_node_child_with_descendant(current, node);
    // Without a step down the loop would never end, so a null or unchanged node stops the walk and
    // counts as no match.
    if (ts_node_is_null(next) || ts_node_eq(next, current)) break;
    current = next;
  }
  return false;
}

std::optional<SymbolCandidate> candidate(TSNode node, HighlighterLanguage language, std::u16string_view source) {
  std::string_view type = ts::nodeType(node);
  // No row matches an empty type, so the language need not be looked at.
  if (type.empty()) return std::nullopt;
  switch (language) {
    case HighlighterLanguage::c:
    case HighlighterLanguage::cpp:
      return cFamilyCandidate(node, type, language);
    case HighlighterLanguage::dart:
      return dartCandidate(node, type);
    case HighlighterLanguage::go:
      return goCandidate(node, type);
    case HighlighterLanguage::java:
      return javaCandidate(node, type);
    case HighlighterLanguage::javascript:
    case HighlighterLanguage::typescript:
    case HighlighterLanguage::tsx:
      return scriptCandidate(node, type);
    case HighlighterLanguage::kotlin:
      return kotlinCandidate(node, type);
    case HighlighterLanguage::php:
      return phpCandidate(node, type);
    case HighlighterLanguage::python:
      return pythonCandidate(node, type);
    case HighlighterLanguage::ruby:
      return rubyCandidate(node, type);
    case HighlighterLanguage::rust:
      return rustCandidate(node, type);
    case HighlighterLanguage::swift:
      return swiftCandidate(node, type, source);
    // These languages have no declaration rules. Listing them instead of using a default label
    // lets the compiler warn when a new language is added and not handled here.
    case HighlighterLanguage::astro:
    case HighlighterLanguage::bash:
    case HighlighterLanguage::css:
    case HighlighterLanguage::dockerfile:
    case HighlighterLanguage::graphql:
    case HighlighterLanguage::hcl:
    case HighlighterLanguage::html:
    case HighlighterLanguage::json:
    case HighlighterLanguage::markdown:
    case HighlighterLanguage::scss:
    case HighlighterLanguage::sql:
    case HighlighterLanguage::svelte:
    case HighlighterLanguage::toml:
    case HighlighterLanguage::vue:
    case HighlighterLanguage::yaml:
      return std::nullopt;
  }
  // Reached only if the value is none of the enumerators; the function must still return something
  // then.
  return std::nullopt;
}

}  // namespace quorvex::declarations
