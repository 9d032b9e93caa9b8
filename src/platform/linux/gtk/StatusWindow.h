#pragma once
// The status window drawn with GTK 3 from the window description of ui/.

#include <functional>
#include <memory>

#include "platform/linux/Desktop.h"

namespace tavrel::platform::gtk {

// Builds the window, placed and hidden. onCloseQuery runs when the window manager closes
// it (WM_DELETE_WINDOW, Alt+F4); the window then hides for good.
std::unique_ptr<DesktopWindow> MakeStatusWindow(std::function<void()> onCloseQuery);

}  // namespace tavrel::platform::gtk
