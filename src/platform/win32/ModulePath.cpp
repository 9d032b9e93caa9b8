#include <vector>

#include "platform/win32/WidePath.h"
#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

// UTF-8, like every path the core holds (see WidePath.h), and never cut at MAX_PATH.
std::string ModuleFilePath() {
  // The call says nothing of the length it needs: grow until the name fits with room.
  for (DWORD size = MAX_PATH + 1; size <= 32768 * 2; size *= 2) {
    std::vector<wchar_t> buffer(size);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return Utf8FromWide(std::wstring_view(buffer.data(), length));
  }
  return {};
}

}  // namespace tavrel::platform
