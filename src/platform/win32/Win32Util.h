#pragma once
// Shared helpers of the Windows layer: owners for the kernel's handles and the system's
// own error texts.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/UniqueHandle.h"

namespace tavrel::platform {

// Handles that are null when invalid: tokens, processes, mutexes.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};
using KernelHandle = UniqueHandle<KernelHandleTraits>;

// CreateFileA reports failure with INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) noexcept { ::CloseHandle(handle); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

struct WindowHandleTraits {
  using Type = HWND;
  static Type Invalid() noexcept { return nullptr; }
  static void Close(Type handle) noexcept { ::DestroyWindow(handle); }
};
using WindowHandle = UniqueHandle<WindowHandleTraits>;

// The object a window was created for (the last argument of CreateWindowExA), kept in the
// window's user data from WM_NCCREATE on; null before that and after WM_NCDESTROY.
template <typename T>
T* WindowObject(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* object = reinterpret_cast<T*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  return object;
}

// A system message with its trailing spaces, control characters and full stops removed,
// so that it can be followed by more text or stand as the last words of a message.
std::string TrimSystemText(std::string_view text);

// The system's own text for an error code, as FormatMessageA gives it from the system's
// message table (at most 256 bytes), trimmed as above; empty when the system has none.
std::string SystemErrorText(DWORD code);

}  // namespace tavrel::platform
