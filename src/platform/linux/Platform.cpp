// This system's implementations of the core's interfaces (see platform/Platform.h); the
// UDP network's factory lives with it in UdpNetwork.cpp.

#include "platform/Platform.h"

#include "BuildConfig.h"
#include "platform/linux/RunHost.h"
#include "platform/linux/SystemClock.h"

namespace tavrel::platform {

std::unique_ptr<SystemClock> MakeSystemClock() { return std::make_unique<LinuxSystemClock>(); }

std::unique_ptr<RunHost> MakeRunHost() { return std::make_unique<LinuxRunHost>(build::kLogFolder); }

}  // namespace tavrel::platform
