// A Windows helper of the end-to-end tests, run under wine64 beside the program: finds
// the status window ("TForm6", caption "Tavrel") and prints what the system knows of it,
// one item per line:
//   window <left> <top> <right> <bottom> <visible 0|1> <extended style, hex>
//   client <width> <height>
//   workarea <left> <top> <right> <bottom>        (the first enumerated monitor's)
//   control <id> <class> <left> <top> <width> <height> <text>   (client coordinates)
//   close <x> <y>                                  (a screen point on the close button)
// Exits with 1 when no such window appears within the time given.
//
//   window_probe.exe [--wait SECONDS] [--visible] [--server TEXT] [--close]
//     --wait      how long to look for the window (default 10 s)
//     --visible   wait until it is shown
//     --server    wait until lServer shows TEXT
//     --close     then close it as its close button does (WM_SYSCOMMAND SC_CLOSE)

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

BOOL CALLBACK PrintControl(HWND control, LPARAM parent) {
  char className[64] = {};
  char text[512] = {};
  ::GetClassNameA(control, className, sizeof className);
  ::GetWindowTextA(control, text, sizeof text);
  RECT box{};
  ::GetWindowRect(control, &box);
  ::MapWindowPoints(nullptr, reinterpret_cast<HWND>(parent), reinterpret_cast<POINT*>(&box), 2);
  std::printf("control %d %s %ld %ld %ld %ld %s\n", ::GetDlgCtrlID(control), className, box.left,
              box.top, box.right - box.left, box.bottom - box.top, text);
  return TRUE;
}

BOOL CALLBACK FirstMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  *reinterpret_cast<HMONITOR*>(data) = monitor;
  return FALSE;
}

// The control with this id (its position in creation order, from 1) shows text.
bool Shows(HWND form, int id, const char* text) {
  char shown[512] = {};
  const HWND control = ::GetDlgItem(form, id);
  return control != nullptr && ::GetWindowTextA(control, shown, sizeof shown) >= 0 &&
         std::strcmp(shown, text) == 0;
}

// A point of the caption bar where the window itself reports its close button.
bool FindCloseButton(HWND form, const RECT& frame, POINT* at) {
  for (LONG y = frame.top; y < frame.top + 40 && y < frame.bottom; ++y) {
    for (LONG x = frame.right - 1; x > frame.right - 60 && x > frame.left; --x) {
      if (::SendMessageA(form, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
        // The middle of the button's row, a little to its left edge's right.
        *at = {x - 4, y + 4};
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  bool mustBeVisible = false;
  const char* server = nullptr;
  bool close = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--visible") == 0)
      mustBeVisible = true;
    else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
      server = argv[++i];
    else if (std::strcmp(argv[i], "--close") == 0)
      close = true;
  }
  constexpr int kServerId = 7;  // lServer
  HWND form = nullptr;
  for (int i = 0; i < seconds * 50; ++i) {
    form = ::FindWindowA("TForm6", "Tavrel");
    if (form != nullptr && (!mustBeVisible || ::IsWindowVisible(form)) &&
        (server == nullptr || Shows(form, kServerId, server))) {
      break;
    }
    form = nullptr;
    ::Sleep(20);
  }
  if (form == nullptr) {
    // Say what there is instead, for the test's message.
    ::EnumWindows(
        [](HWND window, LPARAM) -> BOOL {
          char className[64] = {};
          char text[128] = {};
          ::GetClassNameA(window, className, sizeof className);
          ::GetWindowTextA(window, text, sizeof text);
          std::fprintf(stderr, "top-level window: %s \"%s\" visible %d\n", className, text,
                       ::IsWindowVisible(window) ? 1 : 0);
          return TRUE;
        },
        0);
    return 1;
  }
  if (close) ::PostMessageA(form, WM_SYSCOMMAND, SC_CLOSE, 0);

  RECT frame{};
  ::GetWindowRect(form, &frame);
  std::printf("window %ld %ld %ld %ld %d %lx\n", frame.left, frame.top, frame.right, frame.bottom,
              ::IsWindowVisible(form) ? 1 : 0,
              static_cast<unsigned long>(::GetWindowLongA(form, GWL_EXSTYLE)));
  RECT client{};
  ::GetClientRect(form, &client);
  std::printf("client %ld %ld\n", client.right, client.bottom);
  HMONITOR monitor = nullptr;
  ::EnumDisplayMonitors(nullptr, nullptr, FirstMonitor, reinterpret_cast<LPARAM>(&monitor));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && ::GetMonitorInfoA(monitor, &info)) {
    std::printf("workarea %ld %ld %ld %ld\n", info.rcWork.left, info.rcWork.top, info.rcWork.right,
                info.rcWork.bottom);
  }
  ::EnumChildWindows(form, PrintControl, reinterpret_cast<LPARAM>(form));
  POINT button{};
  if (FindCloseButton(form, frame, &button)) std::printf("close %ld %ld\n", button.x, button.y);
  std::fflush(stdout);
  return 0;
}
