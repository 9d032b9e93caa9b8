// One exchange with a server on the loopback interface, through this system's real UDP
// stack, against a clock the test controls.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
// A whole millisecond as a double can lie a hair below itself and lose that millisecond
// in the truncating conversion; a quarter of a millisecond more keeps T1 exact.
void ScheduleExchange(ScriptedClock& clock) {
  clock.readings.push_back(DateTime{EncodeDateTime(kT1).days + 0.25 / kMillisecondsPerDay});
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
  EXPECT_EQ(clock_.biasReads, 4);  // once for the request, once per reply timestamp

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].client.address, kLocalhost);
  EXPECT_EQ(requests[0].message.LiVnMode, 0x1B);
  TNTPGram zeroedButTransmit = requests[0].message;
  zeroedButTransmit.LiVnMode = 0;
  zeroedButTransmit.TransmitSeconds = zeroedButTransmit.TransmitFraction = 0;
  EXPECT_EQ(zeroedButTransmit, TNTPGram{});
  EXPECT_EQ(requests[0].message.TransmitSeconds, NtpAt(2008, 7, 24, 9, 0, 0).seconds);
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
      {"originate seconds not ours", [](TNTPGram& r) { ++r.OriginateSeconds; }, kNtpMessageSize,
       true, Outcome::Unusable},
      {"originate fraction not ours", [](TNTPGram& r) { r.OriginateFraction ^= 1; },
       kNtpMessageSize, true, Outcome::Unusable},
      {"47 bytes", {}, 47, true, Outcome::NoReply},
      {"68 bytes", {}, 68, true, Outcome::Usable},
  };
}

class ReplyCheck : public SntpExchange, public ::testing::WithParamInterface<ReplyCase> {
 protected:
  ReplyCheck() : SntpExchange(Reply(GetParam().edit, GetParam().size)) {}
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

}  // namespace
}  // namespace tavrel
