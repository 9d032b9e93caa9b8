#pragma once
// Finds and opens the desktop module (tavrel-gtk.so) the first time a window or an error
// box is to be shown, and only when the environment names a display. Whatever goes
// wrong, the run goes on without a window: a missing or broken module is told once on
// standard error.

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/Desktop.h"

namespace tavrel::platform {

// The module's file name. An installed program finds it in build::kModuleFolder (a
// configure-time setting); the build tree puts it next to the executable instead.
inline constexpr const char* kDesktopModuleName = "tavrel-gtk.so";

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool DisplayNamed();
// True when the process got rights from its file (setuid, setgid, file capabilities): then
// the desktop module is never opened.
bool RunsWithRaisedRights();

// The places looked at, in order: the executable's own folder (the build tree), then the
// installed module folder.
std::vector<std::string> DesktopModuleCandidates();

class DesktopModule {
 public:
  // candidates: the module paths to try in order (the first that exists is loaded);
  // raisedRights: whether the process runs with rights of its own.
  explicit DesktopModule(std::vector<std::string> candidates = DesktopModuleCandidates(),
                         std::function<bool()> raisedRights = RunsWithRaisedRights);

  // The desktop, loading the module on first use; null when there is no display, when the
  // process runs with rights of its own, or when the module cannot be used (said once on
  // standard error). Never throws.
  Desktop* Open() noexcept;
  // The desktop if an earlier Open gave one; never loads anything.
  Desktop* Loaded() const noexcept { return desktop_; }

 private:
  Desktop* Load();

  std::vector<std::string> candidates_;
  std::function<bool()> raisedRights_;
  bool tried_ = false;
  Desktop* desktop_ = nullptr;
};

}  // namespace tavrel::platform
