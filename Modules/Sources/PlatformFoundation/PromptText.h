// Outside text (paths, branch names, titles, user and reviewer texts, file contents) as it is written
// into a prompt whose parts are tagged as elements (`<reviewer_intent>`, `<file_content path="…">`).
// Nothing of such a text may open or close an element, end an attribute, or hide what it says
// behind controls; the model must still read it as the text it is.
//
//   prompt += "<file_content path=\"" + promptLine(path) + "\">";
//   prompt += promptParagraphs(intent);
//   appendPromptCode(prompt, diffText);
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

/// One-line text (a path, a name, a title): "&", "<", ">" and '"' as the XML entities "&amp;",
/// "&lt;", "&gt;" and "&quot;", and every character visiblePath escapes (line feeds, ESC, bidi
/// controls, escaped path bytes) as that visible escape.
[[nodiscard]] std::string promptLine(std::string_view text);
/// Prose of several lines (a note, a summary, a brief): as promptLine, but line feeds, carriage
/// returns and tabs stay as they are.
[[nodiscard]] std::string promptParagraphs(std::string_view text);
/// Code and diff text, appended to `out` as it is except that a "<" that would open or close one of
/// the prompt's own elements (`<untrusted_diff>`, `</file_content`, …, in any case) is written "&lt;".
void appendPromptCode(std::string& out, std::string_view code);
/// True when `shown` is how promptLine writes `text`: a path a model copied from the prompt.
[[nodiscard]] bool isPromptLineOf(std::string_view shown, std::string_view text);
/// The text promptLine wrote as `shown`, read back: the four entities and the visible escapes of
/// hidden characters become those characters; anything else ("\\u0041", "&copy;") stays as written.
/// promptLineText(promptLine(t)) == t for every text t without a backslash (a name's own "\\n" reads
/// as a line feed, so a caller tries the text as given first).
[[nodiscard]] std::string promptLineText(std::string_view shown);

}  // namespace quorvex
