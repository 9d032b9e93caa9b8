#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"

namespace tavrel::platform {
namespace {
// PROCESS_ALL_ACCESS as the older system headers define it; the newer, wider mask is
// refused by the systems that predate it.
constexpr DWORD kProcessAllAccessClassic = 0x1F0FFF;
}  // namespace

void TrimMemory() {
  // Best effort on both counts: the run does not depend on the effect.
  ::HeapCompact(::GetProcessHeap(), 0);
  const KernelHandle process(
      ::OpenProcess(kProcessAllAccessClassic, FALSE, ::GetCurrentProcessId()));
  if (process) {
    // Minimum and maximum of -1 empty the working set as far as possible.
    ::SetProcessWorkingSetSize(process.get(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
  }
}

}  // namespace tavrel::platform
