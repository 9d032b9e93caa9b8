#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

void ShowErrorBox(const std::string& text) {
  // Owned by the status window while it is active, so the box stays in front of it;
  // before that there is no visible window, and an unowned box gets its own taskbar
  // button where the user can find it.
  ::MessageBoxA(::GetActiveWindow(), text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

}  // namespace tavrel::platform
