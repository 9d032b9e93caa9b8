#pragma once
// The path of the running executable, as the kernel knows it.

#include <string>

namespace tavrel::platform {

// Full path of the running executable (/proc/self/exe); throws std::runtime_error.
std::string ExecutablePath();

}  // namespace tavrel::platform
