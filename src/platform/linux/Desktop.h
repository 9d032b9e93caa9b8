#pragma once
// The boundary between the program and its desktop module (tavrel-gtk.so, built from
// platform/linux/gtk/). The program opens the module with dlopen only when it is about to
// show a window or an error box on a display, so a silent run or a run without a display
// never maps a GTK library. Both sides are built together from this header; the entry
// point checks the interface version all the same, so a stale module is refused with a
// message instead of being called with the wrong layout.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel::platform {

// Raise whenever a class below changes.
inline constexpr int kDesktopInterfaceVersion = 1;

// The drawn status window. Every call is made on the program's one thread; none throws
// into the program and no exception leaves a GTK callback.
class DesktopWindow {
 public:
  virtual ~DesktopWindow() = default;

  // The text a control of the window description shows (by its name, e.g. "lStatus");
  // a visible window repaints with it. Unknown names are ignored.
  virtual void SetText(std::string_view control, const std::string& text) noexcept = 0;
  // What the control draws now, for tests: the text last set, or its caption.
  virtual std::string Text(std::string_view control) const = 0;
  // Maps the window at its corner place, on top and activated. A window that the user has
  // closed stays hidden.
  virtual void Show() noexcept = 0;
};

class Desktop {
 public:
  // The modal error box: title "Error", error icon, the text, one "OK" button. Returns
  // when the user has answered it.
  virtual void ShowErrorBox(const std::string& text) noexcept = 0;
  // Builds the status window, placed and hidden. onCloseQuery runs when the user closes
  // it through the window manager; the window then hides for good.
  virtual std::unique_ptr<DesktopWindow> CreateStatusWindow(std::function<void()> onCloseQuery) = 0;
  // Handles every pending event of the display, until none is left.
  virtual void ProcessPendingEvents() noexcept = 0;

 protected:
  // The module owns its one desktop for the life of the process.
  ~Desktop() = default;
};

}  // namespace tavrel::platform

// The module's one exported function. Opens the display named by the environment and
// gives the module's desktop, or null with the reason in error (NUL-terminated, cut to
// errorSize) when the interface version differs or no display can be opened.
extern "C" {
using TavrelOpenDesktopFunction = tavrel::platform::Desktop* (*)(int interfaceVersion, char* error,
                                                                 std::size_t errorSize);
inline constexpr const char* kTavrelOpenDesktopSymbol = "TavrelOpenDesktop";
}
