#include "platform/win32/Win32Util.h"

#include <array>

namespace tavrel::platform {

std::string TrimSystemText(std::string_view text) {
  std::size_t length = text.size();
  while (length > 0) {
    const auto last = static_cast<unsigned char>(text[length - 1]);
    if (last > 0x20 && last != '.') break;
    --length;
  }
  return std::string(text.substr(0, length));
}

std::string SystemErrorText(DWORD code) {
  // 256 bytes hold every message a user meets here; a longer one gives no text rather
  // than a report that breaks off mid-sentence.
  std::array<char, 256> buffer{};
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, code, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  return TrimSystemText(std::string_view(buffer.data(), length));
}

}  // namespace tavrel::platform
