#pragma once
// The right to set the clock (CAP_SYS_TIME), held in the effective set for one call only.

namespace tavrel::platform {

// Raises CAP_SYS_TIME into the effective set when it is permitted but not effective, and
// drops it again on destruction. A process that already has it effective (root) keeps it
// as it is; one without it in the permitted set gets nothing, and the call it guards is
// then refused by the kernel. Never throws.
class SysTimeCapability {
 public:
  SysTimeCapability() noexcept;
  ~SysTimeCapability();
  SysTimeCapability(const SysTimeCapability&) = delete;
  SysTimeCapability& operator=(const SysTimeCapability&) = delete;
  SysTimeCapability(SysTimeCapability&&) = delete;
  SysTimeCapability& operator=(SysTimeCapability&&) = delete;

  // True when this object raised the capability (and so will drop it).
  bool Raised() const noexcept { return raised_; }

 private:
  bool raised_ = false;
};

// Takes CAP_SYS_TIME out of the effective set while keeping it permitted, so that only a
// SysTimeCapability turns it on. Best effort; never throws.
void LowerSysTimeCapability() noexcept;

// Whether CAP_SYS_TIME is in the calling thread's permitted and effective sets.
struct SysTimeCapabilityState {
  bool permitted = false;
  bool effective = false;
};
SysTimeCapabilityState CurrentSysTimeCapability() noexcept;

}  // namespace tavrel::platform
