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
//   window_probe.exe [--wait SECONDS] [--visible] [--text ID PREFIX] [--close]
//     --wait      how long to look for the window (default 10 s)
//     --visible   wait until it is shown
//     --text      wait until the control with this id shows a text starting with PREFIX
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

// The control with this id (its position in creation order, from 1) shows a text that
// starts with prefix.
bool Shows(HWND form, int id, const char* prefix) {
  char shown[512] = {};
  const HWND control = ::GetDlgItem(form, id);
  return control != nullptr && ::GetWindowTextA(control, shown, sizeof shown) >= 0 &&
         std::strncmp(shown, prefix, std::strlen(prefix)) == 0;
}

// The middle of the close button of a tool window's caption bar, if the window itself
// reports it there. Asked once: the window answers only between the run's pause slices.
bool FindCloseButton(HWND form, const RECT& frame, POINT* at) {
  const int border = ::GetSystemMetrics(SM_CXFIXEDFRAME);
  *at = {frame.right - border - ::GetSystemMetrics(SM_CXSMSIZE) / 2 - 1,
         frame.top + ::GetSystemMetrics(SM_CYFIXEDFRAME) + ::GetSystemMetrics(SM_CYSMCAPTION) / 2};
  return ::SendMessageA(form, WM_NCHITTEST, 0, MAKELPARAM(at->x, at->y)) == HTCLOSE;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  bool mustBeVisible = false;
  int textId = 0;
  const char* prefix = nullptr;
  bool close = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--visible") == 0)
      mustBeVisible = true;
    else if (std::strcmp(argv[i], "--text") == 0 && i + 2 < argc) {
      textId = std::atoi(argv[++i]);
      prefix = argv[++i];
    } else if (std::strcmp(argv[i], "--close") == 0)
      close = true;
  }
  HWND form = nullptr;
  for (int i = 0; i < seconds * 50; ++i) {
    form = ::FindWindowA("TForm6", "Tavrel");
    if (form != nullptr && (!mustBeVisible || ::IsWindowVisible(form)) &&
        (prefix == nullptr || Shows(form, textId, prefix))) {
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
