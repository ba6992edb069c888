; JSON: the published query of tree-sitter-json 0.24.8 (MIT), ordered so that the more specific key
; pattern comes after the general string one (later patterns win where both capture a node), with
; object keys as properties and @escape renamed to @string.escape.

(string) @string

(pair
  key: (_) @property)

(number) @number

[
  (null)
  (true)
  (false)
] @constant.builtin

(escape_sequence) @string.escape

(comment) @comment
