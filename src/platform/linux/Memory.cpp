#include "platform/linux/Memory.h"

#include <malloc.h>

namespace tavrel::platform {

void TrimProcessMemory() noexcept {
  // Linux has no call that empties a working set; returning the heap's free pages is
  // the part of the trim that has an equivalent.
  ::malloc_trim(0);
}

}  // namespace tavrel::platform
