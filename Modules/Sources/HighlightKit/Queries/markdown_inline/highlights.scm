; Markdown inline text (emphasis, code spans, links) in the capture names of our themes. Used only
; for the inline nodes of Markdown blocks. Later patterns win where captures overlap.

(emphasis) @markup.italic
(strong_emphasis) @markup.strong
(strikethrough) @markup.strikethrough

[
  (code_span)
  (link_title)
] @markup.raw

[
  (link_text)
  (image_description)
  (link_label)
] @markup.link

[
  (link_destination)
  (uri_autolink)
  (email_autolink)
] @markup.link

(html_tag) @tag

[
  (emphasis_delimiter)
  (code_span_delimiter)
] @punctuation.delimiter

(image ["!" "[" "]" "(" ")"] @punctuation.delimiter)
(inline_link ["[" "]" "(" ")"] @punctuation.delimiter)
(shortcut_link ["[" "]"] @punctuation.delimiter)

[
  (backslash_escape)
  (hard_line_break)
  (entity_reference)
  (numeric_character_reference)
] @string.escape
