; Markdown block structure, in the capture names of our themes. The inline text of each block is
; highlighted separately (markdown_inline). Later patterns win where captures overlap.

[
  (indented_code_block)
  (fenced_code_block)
  (link_title)
] @markup.raw

(atx_heading) @markup.heading
(setext_heading) @markup.heading

[
  (atx_h1_marker)
  (atx_h2_marker)
  (atx_h3_marker)
  (atx_h4_marker)
  (atx_h5_marker)
  (atx_h6_marker)
  (setext_h1_underline)
  (setext_h2_underline)
] @punctuation.special

(block_quote) @markup.quote

[
  (block_continuation)
  (block_quote_marker)
] @punctuation.special

[
  (list_marker_plus)
  (list_marker_minus)
  (list_marker_star)
  (list_marker_dot)
  (list_marker_parenthesis)
] @markup.list

[
  (task_list_marker_checked)
  (task_list_marker_unchecked)
] @markup.list

(thematic_break) @punctuation.special

(fenced_code_block_delimiter) @punctuation.delimiter
(info_string) @label

(link_destination) @markup.link
(link_label) @markup.link

[
  (pipe_table_delimiter_row)
  "|"
] @punctuation.delimiter

(html_block) @tag

[
  (minus_metadata)
  (plus_metadata)
] @comment

[
  (backslash_escape)
  (entity_reference)
  (numeric_character_reference)
] @string.escape
