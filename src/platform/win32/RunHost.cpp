#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

void Win32RunHost::ProcessMessages() {
  MSG message{};
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // A quit request met during a pause only marks the application as ending; the
      // run goes on to its end and asks for the quit again then.
      terminated_ = true;
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

void Win32RunHost::Sleep(int milliseconds) {
  ::Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0);
}

void Win32RunHost::Terminate() {
  terminated_ = true;
  ::PostQuitMessage(0);
}

}  // namespace tavrel::platform
