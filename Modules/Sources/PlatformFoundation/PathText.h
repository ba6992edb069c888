// File paths as text. Git and the file system name files by bytes; the rest of the system holds
// paths as UTF-8 text. pathFromBytes turns the bytes into text without losing any (so two names
// never meet in one path and a path can be read back), pathBytes turns the text back into the bytes,
// and visiblePath is the form in which a path is drawn or written out for a reader.
//
//   const std::string path = pathFromBytes(delta.new_file.path);   // "caf\u{F7E9}.txt" for "caf\xE9.txt"
//   std::ifstream file(root / pathBytes(path));                    // the file of those bytes
//   label->setText(QString::fromStdString(visiblePath(path)));     // "caf\xe9.txt"
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

/// Bytes that are not part of well-formed UTF-8 are written as U+F780–U+F7FF (U+F700 plus the byte),
/// a private-use range; so are the bytes of a well-formed character in that range, so that the
/// form stays reversible. Every other path, valid UTF-8 as nearly all are, is its own text.
inline constexpr char32_t pathEscapedByteBase = 0xF700;

/// The text of the path bytes `bytes` (the bytes as they are when they are valid UTF-8 without a
/// character of the escape range).
[[nodiscard]] std::string pathFromBytes(std::string_view bytes);
/// The bytes a path text stands for: every character of the escape range becomes its byte again.
/// pathBytes(pathFromBytes(b)) == b for all bytes b.
[[nodiscard]] std::string pathBytes(std::string_view path);
/// True when the path holds a byte written in the escape range (it is not the bytes' own text).
[[nodiscard]] bool hasEscapedPathBytes(std::string_view path);

/// A character that is drawn as a visible escape rather than as itself: controls (C0, DEL, C1),
/// line and paragraph separators, the bidirectional controls (U+061C, U+200E, U+200F,
/// U+202A–U+202E, U+2066–U+2069), the invisible format characters (U+00AD, U+034F, U+180E,
/// U+200B–U+200D, U+2060–U+2064, U+FEFF, the tags U+E0000–U+E007F), the spaces other than U+0020
/// (U+00A0, U+1680, U+2000–U+200A, U+202F, U+205F, U+3000) and escaped path bytes.
[[nodiscard]] bool isHiddenPathScalar(char32_t scalar) noexcept;
/// The visible escape of a character: "\n", "\r", "\t", "\x1b" for other C0 controls and
/// DEL, "\xe9" for an escaped byte, "\U000e0041" above U+FFFF, "\u202e" for the others (lowercase
/// hexadecimal).
[[nodiscard]] std::string visibleEscape(char32_t scalar);

/// A path as it is drawn for a reader, so that two paths that differ never read the same: every
/// hidden character as its visible escape (no control reorders, breaks or hides a part of the name:
/// "u-\u202Etxt.exe" is "u-\u202etxt.exe"), and as escapes too the spaces that end a name
/// ("name.txt\u0020"), in a name not in composed form (NFC) the characters composing would change
/// ("cafe\u0301.txt"), and in a word whose letters mix scripts that do not read as one the letters of
/// scripts other than the word's most ("p\u0430ypal.txt", a Cyrillic "а" among Latin letters; a word
/// is a run of letters, so "отчёт.txt" stays as it is).
[[nodiscard]] std::string visiblePath(std::string_view path);

}  // namespace quorvex
