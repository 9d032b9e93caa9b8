/*
 * Decides whether a window can be shown at all, builds the list of places the desktop module may
 * lie, and loads it through dlopen the first time Open is called. Open makes the environment and
 * rights checks, then calls Load, which finds the first existing candidate, resolves the entry
 * point and calls it with this build's interface version. Load reports each failure by throwing;
 * Open turns that into one note on standard error. Open keeps its outcome, a desktop or null, for
 * every later call.
 */
#include "platform/linux/DesktopModule.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "BuildConfig.h"
#include "platform/linux/ErrorBox.h"
#include "platform/linux/ModulePath.h"

namespace tavrel::platform {
namespace {

// A variable set to the empty string counts as not set.
bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

std::string Joined(const std::vector<std::string>& paths) {
  std::string text;
  // The separator goes only between entries: {"a", "b"} gives "a, b".
  for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
  return text;
}

}  // namespace

bool DisplayNamed() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

// The kernel sets AT_SECURE when the exec granted rights through set-id bits or file capabilities.
bool RunsWithRaisedRights() { return ::getauxval(AT_SECURE) != 0; }

std::vector<std::string> DesktopModuleCandidates() {
  std::vector<std::string> candidates;
  try {
    const std::string executable = ExecutablePath();
    // Keeps the trailing slash: "/opt/t/bin/tavrel" gives "/opt/t/bin/tavrel-gtk.so"; with no
    // slash, npos + 1 wraps to 0 and only the bare module name remains.
    candidates.push_back(executable.substr(0, executable.rfind('/') + 1) + kDesktopModuleName);
  } catch (const std::exception&) {
    // Without its own path the program can still use the installed module.
  }
  const std::string installed = build::kModuleFolder;
  if (!installed.empty()) {
    const std::string path = installed + "/" + kDesktopModuleName;
    // Skips the installed path when it matches the executable's own candidate, so no path is tried
    // twice.
    if (candidates.empty() || candidates.front() != path) candidates.push_back(path);
  }
  return candidates;
}

DesktopModule::DesktopModule(std::vector<std::string> candidates,
                             std::function<bool()> raisedRights)
    : candidates_(std::move(candidates)), raisedRights_(std::move(raisedRights)) {}

Desktop* DesktopModule::Open() noexcept {
  // tried_ is set before any check, so a null outcome is also kept and its note is never written
  // again.
  if (tried_) return desktop_;
  tried_ = true;
  if (!DisplayNamed()) return nullptr;
  if (raisedRights_ && raisedRights_()) {
    // GTK loads code that the user's environment and settings name (GTK_MODULES, input
    // methods, GIO modules); with rights granted to the file that code would hold them too.
    WriteNote(
        "The window is not shown while the program runs with rights of its own (setuid or "
        "file capabilities); going on without a window.");
    return nullptr;
  }
  try {
    desktop_ = Load();
  } catch (const std::exception& failure) {
    WriteNote(std::string(failure.what()) + "; going on without a window.");
  } catch (...) {
    WriteNote("The window module failed; going on without a window.");
  }
  return desktop_;
}

Desktop* DesktopModule::Load() {
  const std::string* found = nullptr;
  for (const std::string& path : candidates_) {
    // Only existence is tested; a file that exists but cannot be loaded fails at dlopen below
    // rather than falling through to the next candidate.
    if (::access(path.c_str(), F_OK) == 0) {
      found = &path;
      break;
    }
  }
  if (found == nullptr) {
    throw std::runtime_error(std::string("The window module ") + kDesktopModuleName +
                             " is missing (looked for " + Joined(candidates_) + ")");
  }
  // The module is never closed: GTK cannot be unloaded from a process once it has run.
  void* module = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    throw std::runtime_error("Cannot load the window module " + *found + ": " +
                             (reason != nullptr ? reason : "unknown reason"));
  }
  void* entry = ::dlsym(module, kTavrelOpenDesktopSymbol);
  if (entry == nullptr) {
    ::dlclose(module);
    throw std::runtime_error("The window module " + *found + " has no entry point " +
                             kTavrelOpenDesktopSymbol);
  }
  std::array<char, 512> error{};
  Desktop* desktop = reinterpret_cast<TavrelOpenDesktopFunction>(entry)(kDesktopInterfaceVersion,
                                                                        error.data(), error.size());
  if (desktop == nullptr) {
    // Ends the text even if the module filled the whole buffer without a terminating NUL.
    error.back() = '\0';
    throw std::runtime_error("The window module " + *found + " cannot be used: " + error.data());
  }
  return desktop;
}

}  // namespace tavrel::platform
