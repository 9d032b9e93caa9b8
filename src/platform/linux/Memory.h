#pragma once
// The heap compaction and working-set trim of Windows, as far as Linux has one.

namespace tavrel::platform {

// Gives the heap's free memory back to the system; best effort, reports nothing.
void TrimProcessMemory() noexcept;

}  // namespace tavrel::platform
