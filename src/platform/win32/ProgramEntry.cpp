// The program entry: a hidden application window titled "Tavrel", the hidden main form
// that owns Timer1, and the event loop. The run itself is Timer1Timer of TMainForm.

#include <windows.h>

#include <memory>

#include "platform/Platform.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Util.h"
#include "run/CommandLine.h"
#include "run/MainFormUnit.h"

namespace {

using namespace tavrel;

constexpr char kApplicationTitle[] = "Tavrel";
constexpr char kApplicationClass[] = "TApplication";
constexpr char kMainFormClass[] = "TMainForm";
constexpr char kMainFormCaption[] = "MainForm";
constexpr UINT_PTR kTimer1 = 1;

// What lives from start-up to exit.
struct Application {
  std::unique_ptr<UdpNetwork> network = platform::MakeUdpNetwork();
  std::unique_ptr<SystemClock> clock = platform::MakeSystemClock();
  std::unique_ptr<platform::Win32RunHost> host = std::make_unique<platform::Win32RunHost>();
  std::unique_ptr<TMainForm> mainForm;
};

void Timer1Timer(HWND window, Application& app) {
  // One-shot: the run must never start twice, even from a pause inside it.
  ::KillTimer(window, kTimer1);
  if (app.mainForm) return;
  app.mainForm = std::make_unique<TMainForm>(*app.host, *app.network, *app.clock,
                                             SplitCommandLine(::GetCommandLineA()));
  app.mainForm->Timer1Timer();
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* app = platform::WindowObject<Application>(window, message, lParam);
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimer1 && app) {
        // IgnoreException: whatever escapes the run is dropped here, for an exception
        // must never unwind through the system's code that called this procedure.
        try {
          Timer1Timer(window, *app);
        } catch (...) {
        }
        // The run asks for the quit itself; a run that broke off before that must
        // still let the program end.
        ::PostQuitMessage(0);
        return 0;
      }
      break;
    case WM_ENDSESSION:
      // The user's log-on is ending: the process ends with it, at whatever step.
      if (wParam) ::ExitProcess(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateHiddenWindow(HINSTANCE instance, const char* className, const char* caption, HWND owner,
                        Application& app) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  windowClass.hIcon = ::LoadIconA(instance, "MAINICON");
  ::RegisterClassA(&windowClass);
  // A tool window owned by another window never gets a taskbar button, and neither
  // window is ever shown. Top-level windows hear of a log-off; where the system has no
  // desktop to give one (Wine without a display), a message-only window still carries
  // the timer, and a silent run needs nothing more.
  HWND window = ::CreateWindowExA(WS_EX_TOOLWINDOW, className, caption, WS_POPUP, 0, 0, 0, 0, owner,
                                  nullptr, instance, &app);
  if (window == nullptr) {
    window = ::CreateWindowExA(0, className, caption, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               instance, &app);
  }
  return window;
}

int RunApplication(HINSTANCE instance) {
  // The units' start-up work: the executable's version block, read once, kept to exit.
  const ExeVersionInfoScope versionInfo(platform::ModuleFilePath(),
                                        platform::SystemVersionInfoServices());
  Application app;
  const platform::WindowHandle application(
      CreateHiddenWindow(instance, kApplicationClass, kApplicationTitle, nullptr, app));
  const platform::WindowHandle mainForm(
      CreateHiddenWindow(instance, kMainFormClass, kMainFormCaption, application.get(), app));
  if (!mainForm) return 0;
  app.host->SetApplicationWindow(application.get());

  ::SetTimer(mainForm.get(), kTimer1, kStartDelayMs, nullptr);

  MSG message{};
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  try {
    RunApplication(instance);
  } catch (...) {
    // Start-up failed (no network stack, no memory): nothing to show, nothing to log.
  }
  return 0;
}
