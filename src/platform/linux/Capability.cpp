#include "platform/linux/Capability.h"

#include <sys/capability.h>

#include "platform/UniqueHandle.h"

namespace tavrel::platform {
namespace {

struct CapabilitiesTraits {
  using Type = cap_t;
  static cap_t Invalid() noexcept { return nullptr; }
  static void Close(cap_t caps) noexcept { cap_free(caps); }
};
using UniqueCapabilities = UniqueHandle<CapabilitiesTraits>;

bool SetEffective(cap_flag_value_t value) noexcept {
  UniqueCapabilities caps(cap_get_proc());
  if (!caps) return false;
  const cap_value_t sysTime[] = {CAP_SYS_TIME};
  return cap_set_flag(caps.get(), CAP_EFFECTIVE, 1, sysTime, value) == 0 &&
         cap_set_proc(caps.get()) == 0;
}

}  // namespace

SysTimeCapabilityState CurrentSysTimeCapability() noexcept {
  SysTimeCapabilityState state;
  UniqueCapabilities caps(cap_get_proc());
  if (!caps) return state;
  cap_flag_value_t value = CAP_CLEAR;
  state.permitted =
      cap_get_flag(caps.get(), CAP_SYS_TIME, CAP_PERMITTED, &value) == 0 && value == CAP_SET;
  value = CAP_CLEAR;
  state.effective =
      cap_get_flag(caps.get(), CAP_SYS_TIME, CAP_EFFECTIVE, &value) == 0 && value == CAP_SET;
  return state;
}

void LowerSysTimeCapability() noexcept {
  const SysTimeCapabilityState state = CurrentSysTimeCapability();
  if (state.permitted && state.effective) SetEffective(CAP_CLEAR);
}

SysTimeCapability::SysTimeCapability() noexcept {
  const SysTimeCapabilityState state = CurrentSysTimeCapability();
  // Only a right the process already holds is switched on; nothing is ever asked for.
  if (state.permitted && !state.effective) raised_ = SetEffective(CAP_SET);
}

SysTimeCapability::~SysTimeCapability() {
  // Should the drop fail there is nobody to tell; the right then stays only as long as
  // the one-shot process.
  if (raised_) SetEffective(CAP_CLEAR);
}

}  // namespace tavrel::platform
