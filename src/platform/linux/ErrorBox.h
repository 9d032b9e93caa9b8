#pragma once
// The error box of a system without a dialog of its own: the text on a stream. Also the
// one other line the program may write: a note that it goes on without its window.

#include <string_view>

namespace tavrel::platform {

// Writes "Error: " + text + a line feed to the descriptor (standard error by default),
// whole; best effort, reports nothing.
void WriteErrorBox(std::string_view text, int fd = 2) noexcept;

// Writes "tavrel: " + text + a line feed to standard error, whole; best effort.
void WriteNote(std::string_view text, int fd = 2) noexcept;

}  // namespace tavrel::platform
