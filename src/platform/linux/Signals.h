#pragma once
// SIGINT and SIGTERM as the Linux form of the system's request to close the program:
// the handler only notes the request, the run takes it at its next message handling.

#include <signal.h>

namespace tavrel::platform {

class StopSignals {
 public:
  // Installs the handlers; throws std::runtime_error when the system refuses.
  StopSignals();
  // Puts the handlers back that were in place before.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  StopSignals(StopSignals&&) = delete;
  StopSignals& operator=(StopSignals&&) = delete;

  // True when a stop signal arrived since the last call; clears the note.
  static bool TakePending() noexcept;

 private:
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

}  // namespace tavrel::platform
