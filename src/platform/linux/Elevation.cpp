#include "platform/linux/Elevation.h"

#include <sys/auxv.h>
#include <unistd.h>

namespace tavrel::platform {

bool RunsWithMoreRightsThanCaller() noexcept {
  // AT_SECURE covers the file capabilities and the set-id bits alike; the ids are
  // compared as well for a process that changed them after its start.
  return ::getauxval(AT_SECURE) != 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid();
}

}  // namespace tavrel::platform
