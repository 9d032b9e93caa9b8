#pragma once
// Owned POSIX file descriptors and the system's error texts, shared by the Linux files.

#include <string>

#include "platform/UniqueHandle.h"

namespace tavrel::platform {

struct DescriptorTraits {
  using Type = int;
  static int Invalid() noexcept { return -1; }
  static void Close(int fd) noexcept;
};
using UniqueDescriptor = UniqueHandle<DescriptorTraits>;

// The C library's text for an errno value, e.g. "No such file or directory".
std::string ErrnoText(int error);

}  // namespace tavrel::platform
