// One exchange with a server on the loopback interface, through this system's real UDP
// stack, against a clock the test controls.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "sntp/DateTime.h"
#include "sntp/IdSNTP.h"
#include "sntp/SocketError.h"
#include "support/LoopbackNtpServer.h"

namespace tavrel {
namespace {

using loopback::Datagram;
using loopback::kLocalhost;
using loopback::LoopbackNtpServer;
using loopback::NtpAt;
using loopback::Request;
using loopback::Script;

constexpr double kOneHourEastBias = -60.0 / 1440.0;  // local = UTC + 1 h

CivilTime LocalAt(int hour, int minute, int second, int millisecond) {
  return CivilTime{2008, 7, 24, 4, hour, minute, second, millisecond};
}

// The worked example, all on 2008-07-24 local time (UTC + 1 h).
const CivilTime kT1 = LocalAt(10, 0, 0, 0);
const CivilTime kT2 = LocalAt(10, 0, 5, 10);
const CivilTime kT3 = LocalAt(10, 0, 5, 12);
const CivilTime kT4 = LocalAt(10, 0, 0, 30);
const NtpTimestamp kReceive = NtpAt(2008, 7, 24, 9, 0, 5, 10);
const NtpTimestamp kTransmit = NtpAt(2008, 7, 24, 9, 0, 5, 12);

// A clock whose readings the test lists beforehand (the last one repeats), with a
// recording clock setter.
class ScriptedClock final : public SystemClock {
 public:
  std::deque<DateTime> readings;
  double bias = kOneHourEastBias;
  int biasReads = 0;
  bool acceptWrites = true;
  std::vector<DateTime> writes;

  DateTime Now() override {
    const DateTime reading = readings.front();
    if (readings.size() > 1) readings.pop_front();
    return reading;
  }
  double UtcBiasDays() override {
    ++biasReads;
    return bias;
  }
  bool SetLocalClock(DateTime local) override {
    writes.push_back(local);
    return acceptWrites;
  }
};

// The readings of one exchange: T1 when the request is built, T4 when the reply is in.
void ScheduleExchange(ScriptedClock& clock) {
  clock.readings.push_back(EncodeDateTime(kT1));
  clock.readings.push_back(EncodeDateTime(kT4));
}

// Answers with the worked example's reply, edited, as a datagram of the given size.
Script Reply(std::function<void(TNTPGram&)> edit = {}, std::size_t size = kNtpMessageSize) {
  return [edit, size](const Request& request) {
    TNTPGram reply = loopback::MakeReply(request.message, kReceive, kTransmit);
    if (edit) edit(reply);
    std::vector<std::uint8_t> bytes = loopback::Bytes(reply);
    bytes.resize(size, 0xA5);
    return std::vector<Datagram>{{bytes, std::nullopt}};
  };
}

class SntpExchange : public ::testing::Test {
 protected:
  explicit SntpExchange(Script script = Reply())
      : server_(std::move(script)), network_(platform::MakeUdpNetwork()), sntp_(*network_, clock_) {
    sntp_.Host = "localhost";
    sntp_.Port = server_.Port();
    ScheduleExchange(clock_);
  }

  void TearDown() override { EXPECT_EQ(server_.Error(), ""); }

  // Marks the state fields so a test can see whether an exchange wrote them.
  void MarkState() {
    sntp_.T1 = sntp_.T2 = sntp_.T3 = sntp_.T4 = DateTime{1.0};
    sntp_.ClockOffset = sntp_.NetworkDelay = 1.0;
  }
  void ExpectStateMarked() {
    for (const DateTime t : {sntp_.T1, sntp_.T2, sntp_.T3, sntp_.T4}) EXPECT_EQ(t.days, 1.0);
    EXPECT_EQ(sntp_.ClockOffset, 1.0);
    EXPECT_EQ(sntp_.NetworkDelay, 1.0);
  }
  void ExpectWorkedExampleState() {
    EXPECT_EQ(DecodeDateTime(sntp_.T1), kT1);
    EXPECT_EQ(DecodeDateTime(sntp_.T2), kT2);
    EXPECT_EQ(DecodeDateTime(sntp_.T3), kT3);
    EXPECT_EQ(DecodeDateTime(sntp_.T4), kT4);
    EXPECT_NEAR(sntp_.NetworkDelay * kSecondsPerDay, 0.028, 1e-5);
    EXPECT_NEAR(sntp_.ClockOffset * kSecondsPerDay, 4.996, 1e-5);
  }

  ScriptedClock clock_;
  LoopbackNtpServer server_;
  std::unique_ptr<UdpNetwork> network_;
  TIdSNTP sntp_;
};

TEST_F(SntpExchange, ComponentDefaults) {
  const auto network = platform::MakeUdpNetwork();
  const TIdSNTP fresh(*network, clock_);
  EXPECT_EQ(fresh.Port, 123);
  EXPECT_EQ(fresh.ReceiveTimeout, 2000);
  EXPECT_TRUE(fresh.RejectBadStratum);
  EXPECT_FALSE(fresh.Active());
}

TEST_F(SntpExchange, WorkedExampleSetsTheClockToT1PlusOffsetPlusDelay) {
  EXPECT_TRUE(sntp_.AdjustClock());

  ASSERT_EQ(clock_.writes.size(), 1u);
  EXPECT_EQ(DecodeDateTime(clock_.writes[0]), LocalAt(10, 0, 5, 24));
  ExpectWorkedExampleState();
  EXPECT_EQ(clock_.biasReads, 3);  // once for the request, once per server timestamp

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].client.address, kLocalhost);
  EXPECT_EQ(requests[0].message.LiVnMode, 0x1B);
  TNTPGram zeroedButTransmit = requests[0].message;
  zeroedButTransmit.LiVnMode = 0;
  zeroedButTransmit.TransmitSeconds = zeroedButTransmit.TransmitFraction = 0;
  EXPECT_EQ(zeroedButTransmit, TNTPGram{});
  // T1 in UTC, give or take the millisecond a double may lose in the conversion.
  const NtpTimestamp sent{requests[0].message.TransmitSeconds,
                          requests[0].message.TransmitFraction};
  EXPECT_NEAR(NtpTimestampToLocal(sent, kOneHourEastBias).days, EncodeDateTime(kT1).days,
              1.0 / kMillisecondsPerDay);
}

TEST_F(SntpExchange, ARefusedClockWriteIsFalseAfterAUsableReply) {
  clock_.acceptWrites = false;
  ScheduleExchange(clock_);  // a second exchange follows

  EXPECT_EQ(DecodeDateTime(sntp_.QueryServerTime()), kT3);
  EXPECT_FALSE(sntp_.AdjustClock());
  EXPECT_EQ(clock_.writes.size(), 1u);
}

enum class Outcome { Usable, Unusable, NoReply };

struct ReplyCase {
  const char* name;
  std::function<void(TNTPGram&)> edit;
  std::size_t size = kNtpMessageSize;
  bool rejectBadStratum = true;
  Outcome outcome = Outcome::Usable;
};

std::vector<ReplyCase> ReplyCases() {
  const auto stratum = [](std::uint8_t value) {
    return [value](TNTPGram& r) { r.Stratum = value; };
  };
  return {
      {"as sent", {}, kNtpMessageSize, true, Outcome::Usable},
      {"leap indicator 3", [](TNTPGram& r) { r.LiVnMode = 0xDC; }, kNtpMessageSize, true,
       Outcome::Unusable},
      {"leap indicator 2", [](TNTPGram& r) { r.LiVnMode = 0x9C; }, kNtpMessageSize, true,
       Outcome::Usable},
      {"version and mode not looked at", [](TNTPGram& r) { r.LiVnMode = 0x3F; }, kNtpMessageSize,
       true, Outcome::Usable},
      {"stratum 0", stratum(0), kNtpMessageSize, true, Outcome::Unusable},
      {"stratum 1", stratum(1), kNtpMessageSize, true, Outcome::Usable},
      {"stratum 15", stratum(15), kNtpMessageSize, true, Outcome::Usable},
      {"stratum 16", stratum(16), kNtpMessageSize, true, Outcome::Unusable},
      {"stratum 255", stratum(255), kNtpMessageSize, true, Outcome::Unusable},
      {"stratum 0 without the stratum test", stratum(0), kNtpMessageSize, false, Outcome::Usable},
      {"stratum 16 without the stratum test", stratum(16), kNtpMessageSize, false, Outcome::Usable},
      {"zero transmit timestamp", [](TNTPGram& r) { r.TransmitSeconds = r.TransmitFraction = 0; },
       kNtpMessageSize, true, Outcome::Unusable},
      {"zero receive timestamp", [](TNTPGram& r) { r.ReceiveSeconds = r.ReceiveFraction = 0; },
       kNtpMessageSize, true, Outcome::Unusable},
      // Not the answer to this request: skipped, and the wait ends without a reply.
      {"originate seconds not ours", [](TNTPGram& r) { ++r.OriginateSeconds; }, kNtpMessageSize,
       true, Outcome::NoReply},
      {"originate fraction not ours", [](TNTPGram& r) { r.OriginateFraction ^= 1; },
       kNtpMessageSize, true, Outcome::NoReply},
      {"47 bytes", {}, 47, true, Outcome::NoReply},
      {"68 bytes", {}, 68, true, Outcome::Usable},
  };
}

class ReplyCheck : public SntpExchange, public ::testing::WithParamInterface<ReplyCase> {
 protected:
  ReplyCheck() : SntpExchange(Reply(GetParam().edit, GetParam().size)) {
    sntp_.ReceiveTimeout = 300;
  }
};

TEST_P(ReplyCheck, DecidesTheOutcomeAndWhetherTheStateIsWritten) {
  const ReplyCase& c = GetParam();
  sntp_.RejectBadStratum = c.rejectBadStratum;
  MarkState();

  const DateTime result = sntp_.QueryServerTime();

  switch (c.outcome) {
    case Outcome::Usable:
      EXPECT_EQ(DecodeDateTime(result), kT3);
      ExpectWorkedExampleState();
      break;
    case Outcome::Unusable:
      EXPECT_EQ(result.days, 0.0);
      EXPECT_EQ(DecodeDateTime(sntp_.T4), kT4);  // written all the same
      EXPECT_NE(sntp_.NetworkDelay, 1.0);
      EXPECT_NE(sntp_.ClockOffset, 1.0);
      break;
    case Outcome::NoReply:
      EXPECT_EQ(result.days, 0.0);
      ExpectStateMarked();
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(OneRowPerCheck, ReplyCheck, ::testing::ValuesIn(ReplyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name)) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// Whatever the reply, AdjustClock writes the clock only after a usable one.
TEST(SntpAdjustClock, AnUnusableReplyLeavesTheClockAlone) {
  ScriptedClock clock;
  ScheduleExchange(clock);
  LoopbackNtpServer server(Reply([](TNTPGram& r) { r.Stratum = 0; }));
  const auto network = platform::MakeUdpNetwork();
  TIdSNTP sntp(*network, clock);
  sntp.Host = "127.0.0.1";
  sntp.Port = server.Port();

  EXPECT_FALSE(sntp.AdjustClock());
  EXPECT_TRUE(clock.writes.empty());
}

class SilentServer : public SntpExchange {
 protected:
  SilentServer() : SntpExchange([](const Request&) { return std::vector<Datagram>{}; }) {
    sntp_.ReceiveTimeout = 200;
  }
};

TEST_F(SilentServer, TheWaitEndsAtTheTimeOutWithTheStateAndClockUntouched) {
  MarkState();
  EXPECT_FALSE(sntp_.AdjustClock());
  ExpectStateMarked();
  EXPECT_TRUE(clock_.writes.empty());
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A stranger's datagram that would be a usable reply, an hour ahead, arrives first.
class StrangerFirst : public SntpExchange, public ::testing::WithParamInterface<bool> {
 protected:
  StrangerFirst()
      : SntpExchange([this](const Request& request) {
          const bool sameAddress = GetParam();
          const Ipv4Endpoint stranger =
              sameAddress ? Ipv4Endpoint{kLocalhost, 0}                // our server's address
                          : Ipv4Endpoint{0x7F000002, server_.Port()};  // our server's port
          TNTPGram forged = loopback::MakeReply(request.message, kReceive, kTransmit);
          forged.TransmitSeconds += 3600;
          std::vector<Datagram> datagrams{{loopback::Bytes(forged), stranger}};
          datagrams.push_back(Reply()(request).front());
          return datagrams;
        }) {}
};

TEST_P(StrangerFirst, IsDroppedAndTheServersReplyIsUsed) {
  if (!GetParam()) {
    // Linux and Windows let 127.0.0.2 share a port with 127.0.0.1; Wine does not.
    try {
      network_->OpenSocket()->Bind({0x7F000002, server_.Port()});
    } catch (const SocketError& error) {
      GTEST_SKIP() << "cannot bind 127.0.0.2 to the server's port here: " << error.what();
    }
  }
  EXPECT_TRUE(sntp_.AdjustClock());
  EXPECT_EQ(DecodeDateTime(sntp_.T3), kT3);
  ASSERT_EQ(clock_.writes.size(), 1u);
  EXPECT_EQ(DecodeDateTime(clock_.writes[0]), LocalAt(10, 0, 5, 24));
}

INSTANTIATE_TEST_SUITE_P(FromAnotherPortOrAddress, StrangerFirst, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OtherPort" : "OtherAddress");
                         });

TEST_F(SntpExchange, TheSocketIsKeptAcrossExchangesAndReopenedAfterDeactivation) {
  for (int i = 0; i < 3; ++i) ScheduleExchange(clock_);

  ASSERT_TRUE(sntp_.AdjustClock());
  ASSERT_TRUE(sntp_.AdjustClock());
  EXPECT_TRUE(sntp_.Active());
  const std::uint16_t firstPort = server_.Requests()[0].client.port;
  EXPECT_EQ(server_.Requests()[1].client.port, firstPort);

  sntp_.SetActive(false);
  EXPECT_FALSE(sntp_.Active());
  // Holding the old port proves the next exchange runs on a socket of its own.
  const auto holder = network_->OpenSocket();
  holder->Bind({kLocalhost, firstPort});

  ASSERT_TRUE(sntp_.AdjustClock());
  EXPECT_TRUE(sntp_.Active());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].client.port, firstPort);
}

// --- The request's transmit timestamp

TEST(WithRandomBelowMillisecond, KeepsTheMillisecondAndFillsTheBitsBelowIt) {
  const auto millisecondOf = [](std::uint32_t fraction) {
    return (std::uint64_t{fraction} * 1000u) >> 32;
  };
  for (const std::uint32_t fraction :
       {0u, 1u, 4'294'967u, 4'294'968u, 2'147'483'648u, 4'290'672'328u, 4'294'967'295u}) {
    for (const std::uint32_t random : {0u, 1u, 0x3F'FFFFu, 0x40'0000u, 0xFFFF'FFFFu}) {
      const NtpTimestamp filled = WithRandomBelowMillisecond({77, fraction}, random);
      EXPECT_EQ(filled.seconds, 77u);
      EXPECT_EQ(millisecondOf(filled.fraction), millisecondOf(fraction))
          << fraction << " with " << random;
    }
    // 22 random bits below the millisecond: other bits, another timestamp.
    EXPECT_NE(WithRandomBelowMillisecond({77, fraction}, 0).fraction,
              WithRandomBelowMillisecond({77, fraction}, 0x3F'FFFF).fraction);
  }
}

TEST_F(SntpExchange, TwoRequestsOfTheSameMillisecondCarryDifferentTransmitTimestamps) {
  ScheduleExchange(clock_);
  ASSERT_TRUE(sntp_.AdjustClock());
  ASSERT_TRUE(sntp_.AdjustClock());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].message.TransmitSeconds, requests[1].message.TransmitSeconds);
  // From the system's generator: equal only once in four million.
  EXPECT_NE(requests[0].message.TransmitFraction, requests[1].message.TransmitFraction);
}

// A local clock outside the NTP era window (a reset to 1960, a far-future date) is set to
// the server's time all the same: T1 is the instant the request left, not the echoed
// originate read through the window.
TEST(SntpLocalClockOutsideTheEraWindow, IsSetToTheServersTime) {
  for (const int year : {1960, 1967, 2110}) {
    SCOPED_TRACE(year);
    ScriptedClock clock;
    clock.readings = {EncodeDateTime({year, 7, 24, 0, 10, 0, 0, 0}),
                      EncodeDateTime({year, 7, 24, 0, 10, 0, 0, 30})};
    LoopbackNtpServer server(Reply());
    const auto network = platform::MakeUdpNetwork();
    TIdSNTP sntp(*network, clock);
    sntp.Host = "127.0.0.1";
    sntp.Port = server.Port();

    ASSERT_TRUE(sntp.AdjustClock());
    ASSERT_EQ(clock.writes.size(), 1u);
    EXPECT_EQ(DecodeDateTime(clock.writes[0]), LocalAt(10, 0, 5, 24));
  }
}

// --- Hostile network

// Every combination of broken checks is refused; only a reply that breaks none is used.
TEST(IsReplyUnusable, RefusesEveryCombinationOfBrokenChecks) {
  const NtpTimestamp sent{0xCC32'B58D, 0x8012'3456};
  const std::uint8_t badStrata[] = {0, 16, 255};
  constexpr int kChecks = 5;
  for (int broken = 0; broken < (1 << kChecks); ++broken) {
    TNTPGram request;
    request.TransmitSeconds = sent.seconds;
    request.TransmitFraction = sent.fraction;
    TNTPGram reply = loopback::MakeReply(request, kReceive, kTransmit);
    if (broken & 1) reply.LiVnMode |= 0xC0;
    if (broken & 2) reply.TransmitSeconds = reply.TransmitFraction = 0;
    if (broken & 4) reply.ReceiveSeconds = reply.ReceiveFraction = 0;
    if (broken & 8) reply.OriginateFraction ^= 0x0000'0001;  // one bit below the millisecond
    if (broken & 16) reply.Stratum = badStrata[broken % 3];
    EXPECT_EQ(IsReplyUnusable(reply, sent, true), broken != 0) << "broken checks " << broken;
  }
}

// A replay of the server's earlier reply, from the server's own address and port, arrives
// before the real one: it is refused and the real reply is used.
class ReplayedReply : public SntpExchange {
 protected:
  ReplayedReply()
      : SntpExchange([this](const Request& request) {
          const std::lock_guard lock(mutex_);
          std::vector<Datagram> datagrams;
          if (!earlier_.empty()) datagrams.push_back({earlier_, std::nullopt});
          // The first reply is an hour ahead: it must not be what sets the clock later.
          const NtpTimestamp hourAhead{kTransmit.seconds + 3600, kTransmit.fraction};
          const auto reply =
              earlier_.empty()
                  ? loopback::Bytes(loopback::MakeReply(request.message, kReceive, hourAhead))
                  : Reply()(request).front().bytes;
          if (earlier_.empty()) earlier_ = reply;
          datagrams.push_back({reply, std::nullopt});
          return datagrams;
        }) {}

  std::mutex mutex_;
  std::vector<std::uint8_t> earlier_;
};

TEST_F(ReplayedReply, IsRefusedAndTheRealReplyStillAccepted) {
  ScheduleExchange(clock_);
  ASSERT_FALSE(sntp_.QueryServerTime().days == 0.0);  // the earlier exchange
  EXPECT_EQ(DecodeDateTime(sntp_.QueryServerTime()), kT3);
  ExpectWorkedExampleState();
}

// Strangers flood the client's port for the whole wait: forged usable replies, datagrams
// just over the buffer and at the largest UDP size, and short ones.
class Flood {
 public:
  // withLargest: datagrams of 65,000 bytes too. A few of them fill a socket's queue, so
  // the system may then drop a reply that follows.
  Flood(UdpNetwork& network, LoopbackNtpServer& server, bool withLargest)
      : thread_([&network, &server, withLargest](std::stop_token stop) {
          Run(network, server, withLargest, stop);
        }) {}

 private:
  static void Run(UdpNetwork& network, LoopbackNtpServer& server, bool withLargest,
                  const std::stop_token& stop) {
    // Bounded in time and count whatever happens.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Request> requests;
    while ((requests = server.Requests()).empty()) {
      if (stop.stop_requested() || std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Request& request = requests.back();
    TNTPGram forged = loopback::MakeReply(request.message, kReceive, kTransmit);
    forged.TransmitSeconds += 3600;
    const std::vector<std::uint8_t> payloads[] = {
        loopback::Bytes(forged), std::vector<std::uint8_t>(TIdUDPClient::kBufferSize + 1, 0x55),
        std::vector<std::uint8_t>(47, 0x11), std::vector<std::uint8_t>(65'000, 0xAA)};
    const auto stranger = network.OpenSocket();
    stranger->Bind({kLocalhost, 0});
    for (int i = 0; i < 5000 && !stop.stop_requested() && std::chrono::steady_clock::now() < end;
         ++i) {
      // The largest only now and then, and a pause after each, so the flood does not fill
      // the client's queue (under Wine each receive is slow) and make the system drop the
      // server's own reply: that would be the network losing it, not the program.
      const std::size_t kind = withLargest && i % 16 == 15 ? 3 : static_cast<std::size_t>(i % 3);
      try {
        stranger->SendTo(request.client, payloads[kind]);
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kind == 3 ? 2 : 1));
    }
  }

  std::jthread thread_;
};

struct FloodCase {
  const char* name;
  bool realReplyAfterTheFlood;
};

class HostileNetwork : public SntpExchange, public ::testing::WithParamInterface<FloodCase> {
 protected:
  HostileNetwork()
      : SntpExchange([](const Request& request) {
          // Replays of other requests' replies from the server's own address and port.
          std::vector<Datagram> datagrams;
          for (std::uint32_t k = 1; k <= 50; ++k) {
            TNTPGram stale = loopback::MakeReply(request.message, kReceive, kTransmit);
            stale.OriginateFraction ^= k;
            datagrams.push_back({loopback::Bytes(stale), std::nullopt});
          }
          if (GetParam().realReplyAfterTheFlood) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            datagrams.push_back(Reply()(request).front());
          }
          return datagrams;
        }) {
    sntp_.ReceiveTimeout = 1000;
  }
};

TEST_P(HostileNetwork, NeitherExtendsTheWaitNorIsTakenAsTheReply) {
  MarkState();
  const auto start = std::chrono::steady_clock::now();
  DateTime result;
  {
    Flood flood(*network_, server_, !GetParam().realReplyAfterTheFlood);
    result = sntp_.QueryServerTime();
  }
  const auto waited = std::chrono::steady_clock::now() - start;

  if (GetParam().realReplyAfterTheFlood) {
    EXPECT_EQ(DecodeDateTime(result), kT3);
    ExpectWorkedExampleState();
  } else {
    EXPECT_EQ(result.days, 0.0);
    ExpectStateMarked();
  }
  // Not a speed target: a bound on the wait, with room for a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(sntp_.ReceiveTimeout + 1500));
}

INSTANTIATE_TEST_SUITE_P(Flood, HostileNetwork,
                         ::testing::Values(FloodCase{"NoRealReply", false},
                                           FloodCase{"RealReplyLast", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel
