#pragma once
// The program's string list: ordered 8-bit text lines, indexed from 0, duplicates allowed.
// Loading reads the bytes as they are (no code page, no byte-order mark); a line ends at
// CR LF, CR alone or LF alone, and the first zero byte ends the text. Saving writes every
// line followed by CR LF, the last one too.

#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

using StringList = std::vector<std::string>;

// Splits text into lines: after a line's text one CR, then one LF, are consumed as its
// break (so LF CR is two breaks). The last line needs no break; the first zero byte ends
// the text.
StringList LoadStringList(std::string_view bytes);

// Every line followed by CR LF.
std::string SaveStringList(const StringList& lines);

// Removes every leading and trailing byte from 0x00 to 0x20; bytes 0x80..0xFF stay.
std::string TrimBlanks(std::string_view text);

// Every control byte (0x00..0x1F and 0x7F: CR, LF, tab, escape and the rest) replaced by
// one space, so the text fits on one log line and shows as plain text in any terminal.
// Bytes 0x80..0xFF stay: they may be part of a character.
std::string OneLine(std::string_view text);

}  // namespace tavrel
