#include "platform/linux/Signals.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

#include "platform/linux/Descriptor.h"

namespace tavrel::platform {
namespace {

volatile std::sig_atomic_t stopSignalArrived = 0;

extern "C" void NoteStopSignal(int) { stopSignalArrived = 1; }

void Install(int signalNumber, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep file and socket work undisturbed; the request waits for the
  // next pause anyway. The first signal asks the run to stop and keep its log; a second
  // one ends the program at once, since a silent run has no pause to notice the first.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  if (::sigaction(signalNumber, &action, &previous) != 0) {
    throw std::runtime_error("Cannot install the handler of signal " +
                             std::to_string(signalNumber) + ". " + ErrnoText(errno));
  }
}

}  // namespace

StopSignals::StopSignals() {
  Install(SIGINT, previousInterrupt_);
  try {
    Install(SIGTERM, previousTerminate_);
  } catch (...) {
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    throw;
  }
}

StopSignals::~StopSignals() {
  ::sigaction(SIGTERM, &previousTerminate_, nullptr);
  ::sigaction(SIGINT, &previousInterrupt_, nullptr);
}

bool StopSignals::TakePending() noexcept {
  if (stopSignalArrived == 0) return false;
  stopSignalArrived = 0;
  return true;
}

}  // namespace tavrel::platform
