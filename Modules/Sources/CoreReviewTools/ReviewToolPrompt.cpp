/*
 * Assembles a fixed Markdown prompt section from raw string pieces, with one flag choosing between
 * the wording for five tools and for seven. The shared pieces are appended in both forms, while
 * the flag decides the number word, the extra tool bullets, the routing rules for usages and a
 * phrase in the middle of a sentence. Pieces are joined without a separator, so the spaces and
 * line feeds at their ends are part of the text and must match their neighbours on both settings.
 */
#include "CoreReviewTools/ReviewToolPrompt.h"

namespace quorvex {

namespace {

// The section is nine pieces; the odd ones are shared by both forms, the switch picks the others.
constexpr std::string_view kPiece1 = R"qx(

## Codebase navigation and project conventions

You have )qx";
// Opens with a space because the number word is appended just before it. The four tools listed
// here and `grep` in kPiece5 make the five of the short form; kPiece4On adds two for seven. Adding
// or removing a bullet means changing the number words in section(). The qx delimiter lets the
// text hold quotes and parentheses without escapes.
constexpr std::string_view kPiece3 = R"qx( tools for grounding findings in the actual codebase. Tool calls do not count as prose — the JSON-only output rule applies to your final answer, not to intermediate tool turns.

- `read_file(path, start_line?, end_line?)` — read a tracked file's contents. Use this when a finding depends on code outside the changed hunks after you have located the smallest relevant range: a helper's body, a callee's implementation, a convention doc. If you already know the exact file path you need, call `read_file` directly; do not call `list_dir` first just to rediscover a known path.
- `list_dir(path, recursive?)` — list a directory's contents. Use this to discover what's adjacent to a changed file before deciding what to read. `path: ""` lists the repo root.
- `list_symbols(path)` — list a source file's declarations with line ranges and signatures. For an unfamiliar source file, or a source file that you would otherwise read broadly, call `list_symbols` before `read_file` so you can target the relevant slice.
- `find_symbol(name, path?)` — locate declarations by symbol name. Prefer   this over `grep` when you need definitions or declarations without   comment, string, or callsite noise; optionally pass a repo-relative file   or directory path to narrow the search.
)qx";
// Starts directly with a bullet because kPiece3 ends in a line feed, and ends without one because
// kPiece5 opens with it.
constexpr std::string_view kPiece4On = R"qx(- `find_references(name, path?)` — find bounded textual references to a   symbol name and separate definition lines when syntax extraction can   detect them. Use this before making callsite, usage-count, or downstream   breakage claims. Non-definition references are fallback textual matches;   read the relevant slices before emitting a finding.
- `symbol_context(name, path?)` — summarize primary definition candidates,   grouped reference/callsite candidates, likely tests, and ambiguity notes.   Use this as a planning tool to decide what to read next; it is not enough   evidence by itself for a bug finding.)qx";
// Belongs to both forms, so it may name only tools that both offer. Its final line feed lets
// either version of piece six start with a bullet.
constexpr std::string_view kPiece5 = R"qx(
- `grep(query, path?, regex?)` — search file contents. Use this to find a   helper's other callsites/usages, user-facing text, string literals, or   check how a convention is applied across the repo. Do not use `grep` as   your first step for definition lookup; call `find_symbol` first.

## Tool routing rules

- Need a definition/declaration for a named type, function, method, property, or protocol/interface? **Call `find_symbol` before `grep`**. If `find_symbol` returns no useful result, then fall back to `grep`.
)qx";
// These rules name `symbol_context` and `find_references`, so they may appear only when those
// tools are switched on; otherwise the model would be told to call something it does not have.
constexpr std::string_view kPiece6On = R"qx(- Need to assess the impact surface around a changed API or helper? **Call `symbol_context` first**, then read the smallest listed definition, caller, or test slices before making a finding.
- Need callers, usages, or a usage count for a named symbol? **Call `find_references` before `grep`**. If the result is unsupported, truncated, ambiguous, or too textual for the claim, narrow by path or fall back to `grep`.)qx";
// Counterpart of kPiece6On: the question about callers and usage counts is still answered, but by
// `grep`. Both versions end without a line feed, since kPiece7 brings its own.
constexpr std::string_view kPiece6Off = R"qx(- Need callers, usages, or a usage count for a named symbol? **Call `grep`** and read the smallest relevant caller or test slices before making a finding.)qx";
// Breaks off in the middle of a sentence, after "helper definition, ", and section() supplies the
// next words according to the flag. The trailing space is needed to separate them.
constexpr std::string_view kPiece7 = R"qx(
- Need to inspect an unfamiliar source file, or decide which part of a source file to read? **Call `list_symbols` before `read_file`** and then read only the relevant line range. `list_symbols` is for supported source files only; for docs, markdown, config, lockfiles, or other non-source files, call `read_file` instead.
- Need callsites, string/comment matches, generated copy, or convention examples across many files? **Call `grep`**.

## When you must call a tool

Before flagging a regression, removal, or breaking change on code outside the changed hunks, **verify by reading it**. If a hunk references a symbol whose definition isn't visible in the diff, call `find_symbol` to locate it, then `read_file` the relevant slice before claiming anything about its behaviour. A finding that depends on code you haven't read is speculation, and speculation must be downgraded to `question` — never `error` or `warning`.

When a potential bug depends on how a changed function is reached, don't stop at the changed hunk. Ground the contract chain: read the callee or helper definition, )qx";
// Carries on that sentence, hence the leading space. With the flag off the joined text reads
// "definition, `grep` for callsites/usages, and read the smallest caller", so an edit to either
// end has to be read with both phrases.
constexpr std::string_view kPiece9 = R"qx( callsites/usages, and read the smallest caller or test slices needed to verify the input shape, nilability, casing, type, permission, or migration assumptions. Only label a runtime, security, data, or compatibility concern as a bug after that evidence is visible in the tool results or the diff itself.

Likewise, before claiming a helper is unused, used everywhere, or applied inconsistently across the repo, **call `grep`** to count callsites. "X is only used here" without a `grep` is not a finding you can make.

## Project conventions

The project may document its coding conventions in `AGENTS.md` or `CLAUDE.md` at the repo root. If your review touches code style, architectural rules, or naming, **call `read_file` to fetch whichever is present** before flagging a violation. Don't invent conventions; don't assume the project follows the most popular one.

Both convention files are optional and absence is normal — a structured error from `read_file` means "this project doesn't document it; rely on what's in the diff", not "review failed".)qx";

}  // namespace

std::string ReviewToolPrompt::section(bool codeIntelligenceToolsEnabled) {
  std::string text;
  // Only a size hint that saves reallocations; the string grows by itself if the pieces become
  // longer.
  text.reserve(5100);
  text += kPiece1;
  text += codeIntelligenceToolsEnabled ? "seven" : "five";
  text += kPiece3;
  // The only piece with no replacement in the short form: with the flag off, kPiece5 follows
  // kPiece3 directly.
  if (codeIntelligenceToolsEnabled) text += kPiece4On;
  text += kPiece5;
  text += codeIntelligenceToolsEnabled ? kPiece6On : kPiece6Off;
  text += kPiece7;
  // Both phrases end in "for" without a space, because kPiece9 starts with " callsites/usages".
  text += codeIntelligenceToolsEnabled ? "call `find_references` or `symbol_context` for" : "`grep` for";
  text += kPiece9;
  return text;
}

}  // namespace quorvex
