#pragma once
// How a path crosses between the portable core and the Windows layer. The core keeps
// 8-bit strings; a path in them is UTF-8, so that every name the file system can hold
// survives the trip (the ANSI code page cannot spell a folder in another script). Each
// call into the system converts at the call site and uses the wide-character function.
// Texts meant for the user (messages, the error box) stay in the ANSI code page, as the
// system's own texts are; the log's content bytes are never converted.

#include <windows.h>

#include <string>
#include <string_view>

namespace tavrel::platform {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
// For messages: the ANSI code page, a character it lacks shown as "?".
std::string AnsiFromWide(std::wstring_view wide);

// The full path for the wide file functions: made absolute against the current folder,
// with the "\\?\" prefix ("\\?\UNC\" for a share) once it is too long for MAX_PATH.
std::wstring WideFullPath(std::string_view utf8Path);
// A wide path as a user reads it: without the "\\?\" prefix, in the ANSI code page.
std::string ShownPath(std::wstring_view widePath);

}  // namespace tavrel::platform
