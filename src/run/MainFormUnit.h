#pragma once
// The hidden main form: the run-control state and the run sequence, started once by the
// platform's one-shot timer about 500 ms after start-up.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/StringList.h"
#include "sntp/IdSNTP.h"
#include "ui/Unit6.h"

namespace tavrel {

class RunHost;

inline constexpr std::uint16_t kNtpPort = 123;
inline constexpr int kStartDelayMs = 500;

// The run-control state. Touched only by the one thread.
struct RunState {
  bool SilentMode = false;
  bool RandomOrder = false;
  bool LogEnabled = true;
  bool DelayGiven = false;
  std::int32_t DelaySeconds = 0;
  bool StopRequested = false;
  StringList ServerList;
  std::unique_ptr<TForm6> Form6;
};

class TMainForm {
 public:
  TMainForm(RunHost& host, UdpNetwork& network, SystemClock& clock,
            std::vector<std::string> arguments);
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // The whole run; asks the host to terminate before it returns, on every path. Never
  // throws: an exception from a step the run does not guard is dropped, as the event
  // loop would drop it.
  void Timer1Timer();

  // n x 10 + 1 slices of 100 ms that handle messages and end early on StopRequested;
  // returns at once in silent mode.
  void PauseSeconds(std::uint8_t seconds);

  RunState State;
  TIdSNTP SNTP;
  std::string LogText;

 private:
  void Run();
  void RunAttempts();

  RunHost& host_;
  SystemClock& clock_;
  std::vector<std::string> arguments_;
  std::string timeSeparator_;  // read once, so that every entry of a run uses the same
};

}  // namespace tavrel
