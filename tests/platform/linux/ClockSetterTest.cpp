#include <gtest/gtest.h>
#include <sched.h>
#include <sys/capability.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "platform/linux/Capability.h"
#include "platform/linux/ClockSetter.h"
#include "platform/linux/LinuxTestSupport.h"
#include "platform/linux/SystemClock.h"
#include "run/MainFormUnit.h"
#include "sntp/DateTime.h"
#include "support/FakeRunHost.h"
#include "support/FakeUdpNetwork.h"

namespace tavrel::platform {
namespace {

using tavrel::testing::ClockGuardMode;
using tavrel::testing::CurrentClockGuardMode;
using tavrel::testing::kSkipPrefix;
using tavrel::testing::RunInChild;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// 2008-07-24 09:02:21.500 as a date-time.
const double kSummer2008 = 39653.0 + (9 * 3600 + 2 * 60 + 21.5) / 86400.0;

struct ConversionCase {
  const char* name;
  double localDays;
  double biasMinutes;
  std::optional<std::pair<long long, long>> expected;  // tv_sec, tv_nsec
};
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class UtcTimespec : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(UtcTimespec, IsTheUtcInstantOfTheLocalDateTimeToTheMillisecond) {
  const ConversionCase& c = GetParam();
  const auto instant = UtcTimespecFromLocal(DateTime{c.localDays}, c.biasMinutes / 1440.0);
  ASSERT_EQ(instant.has_value(), c.expected.has_value());
  if (!instant) return;
  EXPECT_EQ(static_cast<long long>(instant->tv_sec), c.expected->first);
  EXPECT_EQ(instant->tv_nsec, c.expected->second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtcTimespec,
    ::testing::Values(
        ConversionCase{"UnixEpoch", 25569.0, 0, {{0, 0}}},
        ConversionCase{"Summer2008", kSummer2008, 0, {{1'216'890'141, 500'000'000}}},
        ConversionCase{"BerlinSummer", kSummer2008, -120, {{1'216'882'941, 500'000'000}}},
        ConversionCase{"NewYorkSummer", kSummer2008, 240, {{1'216'904'541, 500'000'000}}},
        ConversionCase{"KolkataHalfHour", kSummer2008, -330, {{1'216'870'341, 500'000'000}}},
        // 0.4 ms before midnight is midnight, as the calendar-time conversion has it.
        ConversionCase{"RoundsUpToNextDay", 39654.0 - 0.4 / 86'400'000.0, 0, {{1'216'944'000, 0}}},
        ConversionCase{"Beyond2038", 51136.0, 0, {{2'208'988'800, 0}}},
        ConversionCase{"BeforeUnixEpoch", 25568.5, 0, std::nullopt},
        ConversionCase{"BiasMovesBeforeUnixEpoch", 25569.0, -60, std::nullopt},
        ConversionCase{"NotANumber", kNaN, 0, std::nullopt},
        ConversionCase{"Infinite", kInfinity, 0, std::nullopt},
        ConversionCase{"BiasNotANumber", kSummer2008, kNaN, std::nullopt},
        ConversionCase{"TooLargeForMilliseconds", 1e12, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock must show the very millisecond the calendar-time conversion gives, also for
// values that lie on half a millisecond.
TEST(UtcTimespec, RoundsLikeDecodeDateTime) {
  for (int k = 0; k < 4000; ++k) {
    const DateTime local{25569.0 + 14084.0 + k * (0.5 / 86'400'000.0)};
    const auto instant = UtcTimespecFromLocal(local, 0.0);
    ASSERT_TRUE(instant.has_value());
    std::tm utc{};
    ASSERT_NE(::gmtime_r(&instant->tv_sec, &utc), nullptr);
    const CivilTime decoded = DecodeDateTime(local);
    const CivilTime fromInstant{utc.tm_year + 1900, utc.tm_mon + 1,
                                utc.tm_mday,        utc.tm_wday,
                                utc.tm_hour,        utc.tm_min,
                                utc.tm_sec,         static_cast<int>(instant->tv_nsec / 1'000'000)};
    ASSERT_EQ(fromInstant, decoded) << "k = " << k;
  }
}

// CAP_SYS_TIME in the effective set, read from the kernel's own report rather than
// through the code under test.
bool SysTimeEffectiveInStatus() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_TIME) & 1u) != 0;
    }
  }
  return false;
}

bool SetSysTimeFlags(bool permitted, bool effective) {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return false;
  const cap_value_t sysTime[] = {CAP_SYS_TIME};
  const bool done =
      cap_set_flag(caps, CAP_EFFECTIVE, 1, sysTime, effective ? CAP_SET : CAP_CLEAR) == 0 &&
      cap_set_flag(caps, CAP_PERMITTED, 1, sysTime, permitted ? CAP_SET : CAP_CLEAR) == 0 &&
      cap_set_proc(caps) == 0;
  cap_free(caps);
  return done;
}

// In a child: as the root of a fresh user namespace the process holds every capability
// there, CAP_SYS_TIME included, whoever runs the tests. (The kernel still refuses that
// namespace's clock writes, and the guard answers them before the kernel anyway.)
std::string EnterNamespaceWithSysTimePermitted() {
  if (::unshare(CLONE_NEWUSER) != 0 && !CurrentSysTimeCapability().permitted) {
    return std::string(kSkipPrefix) + "no user namespace and no CAP_SYS_TIME";
  }
  if (!SetSysTimeFlags(true, false)) return "cannot drop CAP_SYS_TIME from the effective set";
  if (SysTimeEffectiveInStatus()) return "CAP_SYS_TIME still effective after the drop";
  return {};
}

void ExpectChildSucceeded(const std::string& outcome) {
  if (outcome.rfind(kSkipPrefix, 0) == 0) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome, "");
}

TEST(SysTimeCapability, RaisesAPermittedRightForItsLifetimeOnly) {
  ExpectChildSucceeded(RunInChild([]() -> std::string {
    if (auto failure = EnterNamespaceWithSysTimePermitted(); !failure.empty()) return failure;
    {
      const SysTimeCapability right;
      if (!right.Raised()) return "not raised although permitted";
      if (!SysTimeEffectiveInStatus()) return "not effective while held";
    }
    if (SysTimeEffectiveInStatus()) return "still effective after the holder ended";
    if (!CurrentSysTimeCapability().permitted) return "permitted set changed";
    return {};
  }));
}

TEST(SysTimeCapability, LeavesAnEffectiveRightAndAMissingOneAsTheyAre) {
  ExpectChildSucceeded(RunInChild([]() -> std::string {
    if (auto failure = EnterNamespaceWithSysTimePermitted(); !failure.empty()) return failure;
    if (!SetSysTimeFlags(true, true)) return "cannot make CAP_SYS_TIME effective";
    {
      const SysTimeCapability right;
      if (right.Raised()) return "raised one that was effective already";
    }
    if (!SysTimeEffectiveInStatus()) return "dropped a right that was effective before";

    if (!SetSysTimeFlags(false, false)) return "cannot drop CAP_SYS_TIME";
    {
      const SysTimeCapability right;
      if (right.Raised() || SysTimeEffectiveInStatus()) return "raised a right not permitted";
    }
    return {};
  }));
}

// Root, or a file capability with the effective bit, starts with the right on: the clock
// lowers it when it is made, and only the write itself raises it again.
TEST(LinuxSystemClock, LowersARightThatStartsEffective) {
  ExpectChildSucceeded(RunInChild([]() -> std::string {
    if (auto failure = EnterNamespaceWithSysTimePermitted(); !failure.empty()) return failure;
    if (!SetSysTimeFlags(true, true)) return "cannot make CAP_SYS_TIME effective";
    const LinuxSystemClock clock;
    if (SysTimeEffectiveInStatus()) return "still effective after the clock was made";
    if (!CurrentSysTimeCapability().permitted) return "permitted set changed";
    const SysTimeCapability right;
    if (!right.Raised()) return "the write could not raise it again";
    return {};
  }));
}

// Under clockguard --ok the write succeeds without any effect; the right is dropped
// again afterwards.
TEST(LinuxSystemClock, SetLocalClockSucceedsWhenTheSystemAcceptsTheWrite) {
  if (CurrentClockGuardMode() != ClockGuardMode::kOk) {
    GTEST_SKIP() << "runs only under clockguard --ok (ctest does so)";
  }
  ExpectChildSucceeded(RunInChild([]() -> std::string {
    if (auto failure = EnterNamespaceWithSysTimePermitted(); !failure.empty()) return failure;
    LinuxSystemClock clock;
    if (!clock.SetLocalClock(clock.Now())) return "write reported as refused";
    if (SysTimeEffectiveInStatus()) return "right still effective after the call";
    return {};
  }));
}

TEST(LinuxSystemClock, SetLocalClockRefusesWhatTheClockCannotShowWithoutAnyWrite) {
  LinuxSystemClock clock;
  EXPECT_FALSE(clock.SetLocalClock(DateTime{kNaN}));
  EXPECT_FALSE(clock.SetLocalClock(DateTime{2.0}));  // 1900-01-01
}

// A whole run of a program that starts with the right effective (root, or a file
// capability with the effective bit): it is off while the run talks to the network and
// after the run, and the clock write still gets it.
TEST(LinuxSystemClock, AWholeRunEndsWithoutTheRightInTheEffectiveSet) {
  ExpectChildSucceeded(RunInChild([]() -> std::string {
    if (auto failure = EnterNamespaceWithSysTimePermitted(); !failure.empty()) return failure;
    if (!SetSysTimeFlags(true, true)) return "cannot make CAP_SYS_TIME effective";
    LinuxSystemClock clock;
    fakes::FakeRunHost host;
    fakes::FakeUdpNetwork network;
    host.workingDirectory["servers.txt"] = "quiet.example\r\nntp.example\r\n";
    network.AddServer("quiet.example", {fakes::FakeUdpNetwork::Answer::Silence});
    network.AddServer("ntp.example", {fakes::FakeUdpNetwork::Answer::Reply});
    std::string during;
    host.onProcessMessages = [&] {
      if (SysTimeEffectiveInStatus()) during = "effective between attempts";
    };
    TMainForm form(host, network, clock, {"/SILENT", "/NOLOG"});
    form.Timer1Timer();
    if (!during.empty()) return during;
    if (SysTimeEffectiveInStatus()) return "effective after the run";
    if (!CurrentSysTimeCapability().permitted) return "permitted set changed";
    if (CurrentClockGuardMode() == ClockGuardMode::kOk &&
        form.LogText.find("Server: ntp.example  Status: Time adjusted OK") == std::string::npos) {
      return "the clock write did not get the right: " + form.LogText;
    }
    return {};
  }));
}

// Needs its own run under clockguard --eperm, with TAVREL_EXPECT_CLOCK_REFUSAL=1.
TEST(ClockSetterRefused, SetLocalClockIsFalseAndDropsTheRight) {
  const char* expect = std::getenv("TAVREL_EXPECT_CLOCK_REFUSAL");
  if (expect == nullptr || std::string(expect) != "1") {
    GTEST_SKIP() << "set TAVREL_EXPECT_CLOCK_REFUSAL=1 and run under clockguard --eperm";
  }
  ASSERT_EQ(CurrentClockGuardMode(), ClockGuardMode::kEperm) << "not under clockguard --eperm";
  ExpectChildSucceeded(RunInChild([]() -> std::string {
    if (auto failure = EnterNamespaceWithSysTimePermitted(); !failure.empty()) return failure;
    LinuxSystemClock clock;
    if (clock.SetLocalClock(clock.Now())) return "refused write reported as done";
    if (SysTimeEffectiveInStatus()) return "right still effective after the refusal";
    return {};
  }));
}

}  // namespace
}  // namespace tavrel::platform
