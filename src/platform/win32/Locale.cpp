#include <array>

#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

std::string TimeSeparator() {
  // LOCALE_STIME allows at most four characters and the terminating NUL.
  std::array<char, 8> buffer{};
  const int length = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer.data(),
                                      static_cast<int>(buffer.size()));
  if (length <= 0) return ":";
  return std::string(buffer.data(), static_cast<std::size_t>(length - 1));
}

}  // namespace tavrel::platform
