/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page through the system's conversion
 * calls, and builds and shows full paths for the wide file functions. WideFullPath first converts
 * the UTF-8 path, then makes it absolute and adds a long-path prefix once it nears MAX_PATH.
 * ShownPath undoes that prefix for display. A failed conversion yields an empty string, not an
 * error.
 */
#include "platform/win32/WidePath.h"

namespace tavrel::platform {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
// Room for a temporary copy's suffix: the folder's files must all stay reachable.
constexpr std::size_t kShortPathLimit = MAX_PATH - 32;

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  // Empty input returns at once, before a zero length reaches the conversion call.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  // A failed conversion cannot be told apart from an empty input.
  if (needed <= 0) return {};
  // The length is passed explicitly, so needed counts only characters and no terminating NUL is
  // added.
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
  return wide;
}

namespace {

std::string FromWide(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  // As in WideFromUtf8, a failed conversion returns an empty string.
  if (needed <= 0) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
  return text;
}

}  // namespace

std::string Utf8FromWide(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

std::string AnsiFromWide(std::wstring_view wide) { return FromWide(CP_ACP, wide); }

std::wstring WideFullPath(std::string_view utf8Path) {
  std::wstring path = WideFromUtf8(utf8Path);
  // A path that already carries the prefix is returned unchanged, without being made absolute.
  if (path.rfind(kLongPrefix, 0) == 0) return path;
  // The sizing call returns the buffer length including the terminating NUL.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed != 0) {
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // On success the length excludes the NUL, so it is below needed. For example, needed 12 gives
    // length 11. Any other result keeps the converted path as it was.
    if (length != 0 && length < needed) {
      full.resize(length);
      path = std::move(full);
    }
  }
  // With MAX_PATH at 260, the limit is 228 characters.
  if (path.size() < kShortPathLimit) return path;
  // A share "\\server\x" becomes "\\?\UNC\server\x", dropping its two leading backslashes.
  if (path.rfind(L"\\\\", 0) == 0) return std::wstring(kLongUncPrefix) + path.substr(2);
  return std::wstring(kLongPrefix) + path;
}

std::string ShownPath(std::wstring_view widePath) {
  if (widePath.rfind(kLongUncPrefix, 0) == 0) {
    // This puts back the two backslashes that the UNC prefix replaced.
    return "\\\\" + AnsiFromWide(widePath.substr(kLongUncPrefix.size()));
  }
  if (widePath.rfind(kLongPrefix, 0) == 0) return AnsiFromWide(widePath.substr(kLongPrefix.size()));
  return AnsiFromWide(widePath);
}

}  // namespace tavrel::platform
