#pragma once
// Whether this process runs with more rights than whoever started it.

namespace tavrel::platform {

// True for a set-user-id or set-group-id program and for one that gained capabilities
// from its file (the kernel's secure-execution mode, AT_SECURE). Then everything the
// caller controls (the working folder, the files in it) is an attacker's input.
bool RunsWithMoreRightsThanCaller() noexcept;

}  // namespace tavrel::platform
