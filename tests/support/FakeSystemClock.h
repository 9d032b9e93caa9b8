#pragma once
// A system clock for tests: the time moves only when the test (or a fake host's sleeps)
// moves it, and a clock write is recorded and taken over instead of reaching the system.

#include <vector>

#include "sntp/IdGlobalProtocols.h"

namespace tavrel::fakes {

class FakeSystemClock final : public SystemClock {
 public:
  DateTime now;
  double utcBiasDays = 0.0;
  bool acceptClockWrites = true;  // false: SetLocalClock refuses, like an unprivileged account
  std::vector<DateTime> clockWrites;

  DateTime Now() override { return now; }
  double UtcBiasDays() override { return utcBiasDays; }
  bool SetLocalClock(DateTime local) override {
    clockWrites.push_back(local);
    if (acceptClockWrites) now = local;
    return acceptClockWrites;
  }

  void AdvanceMilliseconds(int milliseconds) { now.days += milliseconds / kMillisecondsPerDay; }
};

}  // namespace tavrel::fakes
