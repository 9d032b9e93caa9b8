#include <array>

#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

std::string ModuleFilePath() {
  std::array<char, MAX_PATH + 1> buffer{};
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), MAX_PATH);
  return std::string(buffer.data(), length);
}

}  // namespace tavrel::platform
