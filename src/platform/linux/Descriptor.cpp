#include "platform/linux/Descriptor.h"

#include <unistd.h>

#include <cstring>

namespace tavrel::platform {

void DescriptorTraits::Close(int fd) noexcept {
  // Not retried on EINTR: on Linux the descriptor is gone even then, and a retry could
  // close one another part of the program has just opened.
  ::close(fd);
}

std::string ErrnoText(int error) {
  char buffer[256] = {};
  // The GNU variant: returns either buffer or a static text.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace tavrel::platform
