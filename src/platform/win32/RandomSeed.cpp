/*
 * Gives a seed from the performance counter's low 32 bits, or the tick count when that call fails.
 */
#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

std::uint32_t RandomSeed() {
  LARGE_INTEGER counter{};
  if (::QueryPerformanceCounter(&counter)) return static_cast<std::uint32_t>(counter.QuadPart);
  return ::GetTickCount();
}

}  // namespace tavrel::platform
