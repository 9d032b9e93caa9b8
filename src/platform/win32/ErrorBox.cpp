#include <string_view>

#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

bool WindowStationVisible() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = ::GetProcessWindowStation();
  // A station whose flags cannot be read is taken as visible: the box is what the user
  // would otherwise have seen.
  if (station == nullptr ||
      !::GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

void WriteErrorText(HANDLE output, std::string_view text) {
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  const std::string message = "Error: " + std::string(text) + "\r\n";
  std::string_view rest = message;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!::WriteFile(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

void ShowErrorBox(const std::string& text) {
  // Without a visible window station (a service, a scheduled task that runs whether the
  // user is logged on or not) nobody can ever close a box, and the run would hang until
  // it is killed: the text goes to standard error and the run goes on as if the box had
  // been closed.
  if (!WindowStationVisible()) {
    WriteErrorText(::GetStdHandle(STD_ERROR_HANDLE), text);
    return;
  }
  // Owned by the status window while it is active, so the box stays in front of it;
  // before that there is no visible window, and an unowned box gets its own taskbar
  // button where the user can find it.
  ::MessageBoxA(::GetActiveWindow(), text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

}  // namespace tavrel::platform
