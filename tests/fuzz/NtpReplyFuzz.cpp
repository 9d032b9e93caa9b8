// A server's reply: decoded, judged and converted, alone and in a whole exchange through
// a scripted network and a clock that only the test moves. The verdict is checked against
// the reply rules written apart from the program's code: a reply that breaks one is never
// used and never sets the clock; one that keeps them all is used, and sets the clock to
// the server's time.
//
// Input: byte 0 flags (bit 0: the server echoes our transmit timestamp as its originate;
// bit 1: the stratum test is off; bit 2: a stranger sends a usable copy from another port
// first), bytes 1-4 the local clock in seconds from 1970, bytes 5-6 its milliseconds,
// byte 7 the zone's bias in quarter hours, then the server's datagram.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "sntp/IdSNTP.h"
#include "sntp/SocketError.h"
#include "support/FakeSystemClock.h"

namespace tavrel::fuzz {
namespace {

constexpr double kTwoTo32 = 4'294'967'296.0;
constexpr double kUnixEpochDays = 25'569.0;  // 1970-01-01 as a date-time
constexpr std::size_t kControlBytes = 8;
constexpr Ipv4Endpoint kServer{0xC000'0201, 123};  // 192.0.2.1:123

// The big-endian word at an offset of the wire form.
std::uint32_t WireWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value * 256 + bytes[offset + i];
  return value;
}

// The reply rules, read from the wire bytes.
struct Reply {
  int leap = 0;
  int stratum = 0;
  NtpTimestamp originate, receive, transmit;

  explicit Reply(std::span<const std::uint8_t> bytes)
      : leap(bytes[0] / 64),
        stratum(bytes[1]),
        originate{WireWord(bytes, 24), WireWord(bytes, 28)},
        receive{WireWord(bytes, 32), WireWord(bytes, 36)},
        transmit{WireWord(bytes, 40), WireWord(bytes, 44)} {}

  bool BreaksARule(NtpTimestamp sent, bool stratumTest) const {
    const bool alarm = leap == 3;
    const bool noTransmitTime = transmit.seconds == 0 && transmit.fraction == 0;
    // A zero receive time would set the clock decades off.
    const bool noReceiveTime = receive.seconds == 0 && receive.fraction == 0;
    const bool notOurRequest =
        originate.seconds != sent.seconds || originate.fraction != sent.fraction;
    const bool badStratum = stratumTest && (stratum == 0 || stratum > 15);
    return alarm || noTransmitTime || noReceiveTime || notOurRequest || badStratum;
  }
};

// Seconds since 1900-01-01 UTC that a timestamp stands for: whole milliseconds, in the
// 136-year window from 1968-01-20 03:14:08 UTC in which the seconds' top bit tells the era.
double TimestampSeconds(NtpTimestamp t) {
  const double seconds = t.seconds + ((t.seconds & 0x8000'0000u) != 0 ? 0.0 : kTwoTo32);
  const double ms = std::floor(t.fraction * 1000.0 / kTwoTo32);
  return seconds + ms / 1000.0;
}

DateTime ExpectedLocal(NtpTimestamp t, double bias) {
  return DateTime{TimestampSeconds(t) / kSecondsPerDay - bias + 2.0};
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

void CheckConversions(NtpTimestamp t, double bias) {
  const DateTime local = NtpTimestampToLocal(t, bias);
  // A few microseconds of slack for the doubles.
  Require(Near(local.days, ExpectedLocal(t, bias).days, 1e-5 / kSecondsPerDay),
          "a timestamp converts to its whole milliseconds in the 1968-2104 window");
  // Back again, only what lies below the millisecond is lost.
  const NtpTimestamp back = LocalToNtpTimestamp(local, bias);
  const auto wide = [](NtpTimestamp x) { return std::uint64_t{x.seconds} << 32 | x.fraction; };
  const auto lost = static_cast<std::int64_t>(wide(t) - wide(back));
  Require(lost >= -(1LL << 20) && lost <= (1LL << 32) / 1000 + (1LL << 20),
          "converting to local time and back loses at most the part below the millisecond");
}

// One server at 192.0.2.1 whose answer is the fuzz datagram; the client's request is kept.
class ScriptedNetwork final : public UdpNetwork {
 public:
  std::vector<std::uint8_t> datagram;
  bool echoOriginate = false;
  bool strangerFirst = false;
  std::uint32_t randomBits = 0;
  std::vector<std::uint8_t> request;

  std::uint32_t ResolveIPv4(const std::string&) override { return kServer.address; }
  std::unique_ptr<UdpEndpoint> OpenSocket() override { return std::make_unique<Endpoint>(*this); }
  std::uint32_t RandomBits() override { return randomBits; }

 private:
  class Endpoint final : public UdpEndpoint {
   public:
    explicit Endpoint(ScriptedNetwork& network) : network_(network) {}

    void SendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data) override {
      network_.request.assign(data.begin(), data.end());
      if (to != kServer) return;
      std::vector<std::uint8_t> answer = network_.datagram;
      if (network_.echoOriginate && answer.size() >= kNtpMessageSize && data.size() >= 48) {
        std::copy(data.begin() + 40, data.begin() + 48, answer.begin() + 24);
      }
      if (network_.strangerFirst && data.size() >= 48) {
        // Everything a usable reply needs, but from port 124 of the server's address.
        std::vector<std::uint8_t> forged(kNtpMessageSize, 0);
        forged[0] = 0x1C;
        forged[1] = 1;
        std::copy(data.begin() + 40, data.begin() + 48, forged.begin() + 24);
        std::copy(data.begin() + 40, data.begin() + 48, forged.begin() + 32);
        std::copy(data.begin() + 40, data.begin() + 48, forged.begin() + 40);
        forged[40] ^= 0x01;
        queue_.push_back({std::move(forged), {kServer.address, 124}});
      }
      queue_.push_back({std::move(answer), kServer});
    }

    std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer, int) override {
      if (queue_.empty()) return std::nullopt;
      auto [bytes, from] = std::move(queue_.front());
      queue_.pop_front();
      const std::size_t size = std::min(bytes.size(), buffer.size());
      std::copy_n(bytes.begin(), size, buffer.begin());
      return Received{size, from, bytes.size() > buffer.size()};
    }

    void DiscardQueued() override { queue_.clear(); }

    void Bind(Ipv4Endpoint) override {}
    Ipv4Endpoint LocalEndpoint() const override { return {0x7F00'0001, 50123}; }

   private:
    ScriptedNetwork& network_;
    std::deque<std::pair<std::vector<std::uint8_t>, Ipv4Endpoint>> queue_;
  };
};

// Decoding, the verdict and the conversions on their own.
void CheckReply(std::span<const std::uint8_t> bytes, NtpTimestamp sent, bool stratumTest,
                double bias) {
  TNTPGram message;
  DecodeNtpMessage(message, bytes);
  const std::uint32_t words[] = {
      message.RootDelay,         message.RootDispersion,    message.ReferenceId,
      message.ReferenceSeconds,  message.ReferenceFraction, message.OriginateSeconds,
      message.OriginateFraction, message.ReceiveSeconds,    message.ReceiveFraction,
      message.TransmitSeconds,   message.TransmitFraction};
  bool fieldsRead = message.LiVnMode == bytes[0] && message.Stratum == bytes[1] &&
                    message.Poll == bytes[2] && message.Precision == bytes[3];
  for (std::size_t i = 0; i < 11; ++i)
    fieldsRead = fieldsRead && words[i] == WireWord(bytes, 4 + 4 * i);
  Require(fieldsRead,
          "every field is read from its place in the wire form, most significant first");
  const auto encoded = EncodeNtpMessage(message);
  Require(std::equal(encoded.begin(), encoded.end(), bytes.begin()),
          "encoding the decoded message gives back its 48 bytes");

  const Reply reply(bytes);
  const bool unusable = IsReplyUnusable(message, sent, stratumTest);
  Require(!reply.BreaksARule(sent, stratumTest) || unusable,
          "a reply that breaks a rule is judged unusable");
  Require(reply.BreaksARule(sent, stratumTest) || !unusable,
          "a reply that keeps every rule is judged usable");

  CheckConversions(reply.originate, bias);
  CheckConversions(reply.receive, bias);
  CheckConversions(reply.transmit, bias);
}

// The whole exchange: request, reply, verdict and the clock write.
void CheckExchange(const std::vector<std::uint8_t>& datagram, std::uint8_t flags, DateTime now,
                   double bias) {
  ScriptedNetwork network;
  network.datagram = datagram;
  network.echoOriginate = (flags & 1) != 0;
  network.strangerFirst = (flags & 4) != 0;
  // The system's random bits: here a hash of the datagram, so that a run can be repeated.
  network.randomBits = 2'166'136'261u;
  for (std::uint8_t b : datagram) network.randomBits = (network.randomBits ^ b) * 16'777'619u;
  fakes::FakeSystemClock clock;
  clock.now = now;
  clock.utcBiasDays = bias;
  TIdSNTP sntp(network, clock);
  sntp.Host = "192.0.2.1";
  sntp.RejectBadStratum = (flags & 2) == 0;
  // The fake network answers at once, but the wait's limit runs on the real clock: on a
  // loaded machine a 2 s limit can pass before the queued reply is looked at.
  sntp.ReceiveTimeout = 24 * 3600 * 1000;

  bool set = false;
  try {
    set = sntp.AdjustClock();
  } catch (const SocketError&) {
    Require(datagram.size() > TIdUDPClient::kBufferSize, "only an oversized datagram fails");
    Require(clock.clockWrites.empty(), "a failed exchange leaves the clock alone");
    return;
  }
  Require(datagram.size() <= TIdUDPClient::kBufferSize, "an oversized datagram is a socket error");

  // The request: 27, then zeros, then our clock's time as the transmit timestamp.
  const std::vector<std::uint8_t>& request = network.request;
  Require(request.size() == kNtpMessageSize && request[0] == 27 &&
              std::all_of(request.begin() + 1, request.begin() + 40,
                          [](std::uint8_t b) { return b == 0; }),
          "the request is 27, 39 zero bytes and the transmit timestamp");
  const NtpTimestamp sent{WireWord(request, 40), WireWord(request, 44)};
  // (Truncated to the millisecond, and a whole millisecond as a double may lie a hair below
  // itself and lose that millisecond.)
  Require(Near(ExpectedLocal(sent, bias).days, now.days, 1.05 / kMillisecondsPerDay),
          "the request carries the local clock's time");

  Require(set == !clock.clockWrites.empty(), "the clock is set exactly when the run says so");
  if (datagram.size() < kNtpMessageSize) {
    Require(!set, "a datagram shorter than 48 bytes is no reply");
    return;
  }
  std::vector<std::uint8_t> answer(datagram.begin(), datagram.begin() + kNtpMessageSize);
  if (network.echoOriginate) std::copy(request.begin() + 40, request.end(), answer.begin() + 24);
  const Reply reply(answer);
  const bool broken = reply.BreaksARule(sent, sntp.RejectBadStratum);
  Require(!broken || !set, "a reply that breaks a rule never sets the clock");
  if (broken) return;
  Require(set, "a reply that keeps every rule sets the clock");
  // The server's time when the reply came: T4 + offset - (T3 - T2), where the request
  // left (T1) and the reply came (T4) at the same instant, now, on this frozen clock.
  // (T1 decoded from the echoed originate would be up to a millisecond early.)
  const double t2 = ExpectedLocal(reply.receive, bias).days;
  const double t3 = ExpectedLocal(reply.transmit, bias).days;
  Require(Near(clock.clockWrites.front().days, (3 * t2 - t3) / 2, 1.001 / kMillisecondsPerDay),
          "the clock is set to the server's time less the time it held the request");
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel::fuzz;
  if (size < kControlBytes) return 0;
  const std::uint8_t flags = data[0];
  // 1970-01-01 to 2099-12-31, in whole milliseconds, and a zone within 14 hours of UTC.
  const std::uint32_t seconds = WireWord({data, size}, 1) % 4'102'444'800u;
  const int ms = (data[5] * 256 + data[6]) % 1000;
  const double bias = (static_cast<std::int8_t>(data[7]) % 57) * 15 / 1440.0;
  const tavrel::DateTime now{kUnixEpochDays + (seconds + ms / 1000.0) / tavrel::kSecondsPerDay};
  const std::vector<std::uint8_t> datagram(data + kControlBytes, data + size);

  CheckConversions(tavrel::LocalToNtpTimestamp(now, bias), bias);
  if (datagram.size() >= tavrel::kNtpMessageSize) {
    const std::span<const std::uint8_t> bytes(datagram);
    // Our request's transmit timestamp: the one the reply echoes, or one from the clock.
    const tavrel::NtpTimestamp sent =
        (flags & 1) != 0 ? tavrel::NtpTimestamp{WireWord(bytes, 24), WireWord(bytes, 28)}
                         : tavrel::LocalToNtpTimestamp(now, bias);
    CheckReply(bytes, sent, (flags & 2) == 0, bias);
  }
  CheckExchange(datagram, flags, now, bias);
  return 0;
}
