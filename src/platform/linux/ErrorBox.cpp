#include "platform/linux/ErrorBox.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavrel::platform {
namespace {

void WriteLine(std::string_view prefix, std::string_view text, int fd) noexcept {
  try {
    // One buffer, so the message is not torn apart by another writer between pieces.
    const std::string message = std::string(prefix) + std::string(text) + "\n";
    std::string_view rest = message;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  } catch (...) {
    // Out of memory for the message: there is nowhere left to say so.
  }
}

}  // namespace

void WriteErrorBox(std::string_view text, int fd) noexcept { WriteLine("Error: ", text, fd); }

void WriteNote(std::string_view text, int fd) noexcept { WriteLine("tavrel: ", text, fd); }

}  // namespace tavrel::platform
