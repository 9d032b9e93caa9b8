// This system's implementations of the core's interfaces (see platform/Platform.h).
// MakeUdpNetwork lives with the UDP layer in UdpNetwork.cpp.

#include "platform/Platform.h"

#include "platform/win32/Win32Platform.h"

namespace tavrel::platform {

std::unique_ptr<SystemClock> MakeSystemClock() { return std::make_unique<Win32SystemClock>(); }

std::unique_ptr<RunHost> MakeRunHost() { return std::make_unique<Win32RunHost>(); }

}  // namespace tavrel::platform
