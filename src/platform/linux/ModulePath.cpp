#include "platform/linux/ModulePath.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "platform/linux/Descriptor.h"

namespace tavrel::platform {

std::string ExecutablePath() {
  // readlink does not say how long the target is; grow until it fits with room to spare.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw std::runtime_error("Cannot read the executable's path. " + ErrnoText(errno));
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
  }
  throw std::runtime_error("Cannot read the executable's path. " + ErrnoText(ENAMETOOLONG));
}

}  // namespace tavrel::platform
