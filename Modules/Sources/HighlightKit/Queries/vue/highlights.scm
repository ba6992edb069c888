; Vue single-file components for tree-sitter-vue 0.2.1, which publishes no highlight query. The
; script and style elements are highlighted as JavaScript and CSS on their own; this covers the
; template. General patterns come first: later patterns win where several capture a node.

(text) @none

(tag_name) @tag

((tag_name) @tag.builtin
  (#any-of? @tag.builtin "template" "script" "style" "slot" "component" "transition" "keep-alive" "teleport"))

(attribute_name) @tag.attribute
(attribute_value) @string
(quoted_attribute_value) @string

; Directives: v-if="...", @click="...", :value="...", v-slot:name
(directive_name) @keyword
(directive_argument) @tag.attribute
(directive_dynamic_argument) @tag.attribute
(directive_modifier) @attribute

(interpolation) @none

[
  "{{"
  "}}"
] @punctuation.special

[
  "<"
  ">"
  "</"
  "/>"
] @tag.delimiter

[
  "="
  ":"
  "."
  "["
  "]"
] @punctuation.delimiter

(comment) @comment
