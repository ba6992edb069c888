; HCL (Terraform) for tree-sitter-hcl 1.2.0, which publishes no highlight query. General patterns
; come first: later patterns win where several capture a node.

(identifier) @variable

[
  (string_lit)
  (quoted_template)
  (heredoc_template)
] @string

(template_interpolation) @none

(numeric_lit) @number
(bool_lit) @boolean
(null_lit) @constant.builtin

; Block types and labels: resource "aws_instance" "web" { ... }
(block
  (identifier) @type)

(attribute
  (identifier) @property)

(object_elem
  key: (expression
    (variable_expr
      (identifier) @property)))

(get_attr
  (identifier) @property)

(function_call
  (identifier) @function)

((variable_expr
  (identifier) @variable.builtin)
  (#any-of? @variable.builtin "var" "local" "module" "data" "path" "terraform" "each" "count" "self"))

[
  (template_interpolation_start)
  (template_interpolation_end)
  (template_directive_start)
  (template_directive_end)
  (strip_marker)
] @punctuation.special

[
  (heredoc_start)
  (heredoc_identifier)
] @punctuation.delimiter

[
  "for"
  "endfor"
  "in"
  "if"
  "else"
  "endif"
] @keyword

[
  "!"
  "!="
  "%"
  "&&"
  "*"
  "+"
  "-"
  "/"
  "<"
  "<="
  "=="
  ">"
  ">="
  "||"
  "="
  "?"
  ":"
  "=>"
] @operator

[
  (block_start)
  (block_end)
  (object_start)
  (object_end)
  (tuple_start)
  (tuple_end)
  "("
  ")"
  "["
  "]"
] @punctuation.bracket

[
  "."
  ".*"
  ","
  "[*]"
  (ellipsis)
] @punctuation.delimiter

(comment) @comment
