// offset_probe: one exchange of the program's own SNTP client with a server, with the
// clock setter replaced by one that only records. Prints the offset the program would
// have set, in milliseconds, so it can be set beside a peer client's reading.
//
//   offset_probe HOST [COUNT]

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "run/MainFormUnit.h"
#include "sntp/IdSNTP.h"

namespace {

// The system's clock for reading; setting only records how far off the write would be.
class RecordingClock final : public tavrel::SystemClock {
 public:
  explicit RecordingClock(tavrel::SystemClock& real) : real_(real) {}
  tavrel::DateTime Now() override { return real_.Now(); }
  double UtcBiasDays() override { return real_.UtcBiasDays(); }
  bool SetLocalClock(tavrel::DateTime local) override {
    stepMs = (local.days - real_.Now().days) * tavrel::kMillisecondsPerDay;
    return true;
  }
  std::optional<double> stepMs;

 private:
  tavrel::SystemClock& real_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: offset_probe HOST [COUNT]\n", stderr);
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 1;
  auto network = tavrel::platform::MakeUdpNetwork();
  auto realClock = tavrel::platform::MakeSystemClock();
  RecordingClock clock(*realClock);
  tavrel::TIdSNTP sntp(*network, clock);
  sntp.Host = argv[1];
  sntp.Port = tavrel::kNtpPort;

  for (int i = 0; i < count; ++i) {
    clock.stepMs.reset();
    if (!sntp.AdjustClock() || !clock.stepMs) {
      std::fputs("offset_probe: no usable reply\n", stderr);
      return 1;
    }
    std::printf("offset_ms %.3f delay_ms %.3f step_ms %.3f\n",
                sntp.ClockOffset * tavrel::kMillisecondsPerDay,
                sntp.NetworkDelay * tavrel::kMillisecondsPerDay, *clock.stepMs);
  }
  return 0;
}
