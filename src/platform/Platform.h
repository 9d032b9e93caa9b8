#pragma once
// The one place the program and the tests get this system's implementations of the
// core's interfaces. Each system's folder (win32/, linux/) defines these.

#include <memory>
#include <string>

#include "run/RunHost.h"
#include "sntp/IdGlobalProtocols.h"
#include "sntp/IdUDPClient.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {

// The local clock, the zone's bias and the clock setter.
std::unique_ptr<SystemClock> MakeSystemClock();
// The system's IPv4 UDP stack (on Windows it keeps Winsock started while it lives).
std::unique_ptr<UdpNetwork> MakeUdpNetwork();
// The application object and OS services the run uses.
std::unique_ptr<RunHost> MakeRunHost();
// The system's version-information calls (on a system without them, a store of the
// build's own values that answers for the running executable).
const VersionInfoServices& SystemVersionInfoServices();
// Full path of the running executable's file.
std::string ModuleFilePath();

}  // namespace tavrel::platform
