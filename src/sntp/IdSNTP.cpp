#include "sntp/IdSNTP.h"

#include <cmath>
#include <stdexcept>

namespace tavrel {
namespace {

// 1900-01-01 00:00, the NTP epoch, as a date-time.
constexpr double kNtpEpochDays = 2.0;
// Both the scale of the fraction and the length of one NTP era in seconds.
constexpr double kTwoTo32 = 4'294'967'296.0;

void PutWord32(std::array<std::uint8_t, kNtpMessageSize>& bytes, std::size_t offset,
               std::uint32_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value >> 24);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 16);
  bytes[offset + 2] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetWord32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return Word32FromBytes(bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]);
}

}  // namespace

std::array<std::uint8_t, kNtpMessageSize> EncodeNtpMessage(const TNTPGram& message) {
  std::array<std::uint8_t, kNtpMessageSize> bytes{};
  bytes[0] = message.LiVnMode;
  bytes[1] = message.Stratum;
  bytes[2] = message.Poll;
  bytes[3] = message.Precision;
  PutWord32(bytes, 4, message.RootDelay);
  PutWord32(bytes, 8, message.RootDispersion);
  PutWord32(bytes, 12, message.ReferenceId);
  PutWord32(bytes, 16, message.ReferenceSeconds);
  PutWord32(bytes, 20, message.ReferenceFraction);
  PutWord32(bytes, 24, message.OriginateSeconds);
  PutWord32(bytes, 28, message.OriginateFraction);
  PutWord32(bytes, 32, message.ReceiveSeconds);
  PutWord32(bytes, 36, message.ReceiveFraction);
  PutWord32(bytes, 40, message.TransmitSeconds);
  PutWord32(bytes, 44, message.TransmitFraction);
  return bytes;
}

void DecodeNtpMessage(TNTPGram& message, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kNtpMessageSize) {
    throw std::invalid_argument("NTP message shorter than 48 bytes");
  }
  message.LiVnMode = bytes[0];
  message.Stratum = bytes[1];
  message.Poll = bytes[2];
  message.Precision = bytes[3];
  message.RootDelay = GetWord32(bytes, 4);
  message.RootDispersion = GetWord32(bytes, 8);
  message.ReferenceId = GetWord32(bytes, 12);
  message.ReferenceSeconds = GetWord32(bytes, 16);
  message.ReferenceFraction = GetWord32(bytes, 20);
  message.OriginateSeconds = GetWord32(bytes, 24);
  message.OriginateFraction = GetWord32(bytes, 28);
  message.ReceiveSeconds = GetWord32(bytes, 32);
  message.ReceiveFraction = GetWord32(bytes, 36);
  message.TransmitSeconds = GetWord32(bytes, 40);
  message.TransmitFraction = GetWord32(bytes, 44);
}

NtpTimestamp LocalToNtpTimestamp(DateTime local, double utcBiasDays) {
  // Seconds since 1900-01-01 00:00 UTC with their fraction, kept as one double so the
  // fraction below comes from the same value as the seconds.
  const double s = (local.days + utcBiasDays - kNtpEpochDays) * kSecondsPerDay;
  // The clock never reads before 1900; anything that does (or is not a number) is a
  // broken input, and the integer conversions below would be undefined for it.
  if (!(s >= 0.0 && s < 0x1p62)) {
    throw std::out_of_range("date-time outside the range of NTP timestamps");
  }
  // From 2036-02-07 06:28:16 UTC on, seconds count from the start of the second era.
  const double w = s > kTwoTo32 ? s - kTwoTo32 : s;

  NtpTimestamp timestamp;
  timestamp.seconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(w) & 0xFFFF'FFFFu);
  timestamp.fraction = static_cast<std::uint32_t>((s - std::trunc(s)) * kTwoTo32);
  return timestamp;
}

DateTime NtpTimestampToLocal(NtpTimestamp timestamp, double utcBiasDays) {
  // RFC 4330 section 3: with the top bit clear the seconds belong to the era that began
  // 2036-02-07 06:28:16 UTC. No server's clock reads before 1968, and this keeps a reply
  // sent after the 2036 rollover from reading as a date in 1900.
  double seconds = static_cast<double>(timestamp.seconds);
  if ((timestamp.seconds & 0x8000'0000u) == 0) seconds += kTwoTo32;
  // Whole milliseconds, truncated: the next second is never reached.
  const auto ms = static_cast<std::uint32_t>((std::uint64_t{timestamp.fraction} * 1000u) >> 32);
  return DateTime{(seconds + ms / 1000.0) / kSecondsPerDay - utcBiasDays + kNtpEpochDays};
}

NtpTimestamp WithRandomBelowMillisecond(NtpTimestamp timestamp, std::uint32_t random) {
  // The millisecond the fraction lies in, and the first fraction value of it: adding
  // fewer than 2^22 units (2^32 / 1000 is about 4.29 million) never reaches the next one.
  constexpr std::uint32_t kBelowMillisecond = (1u << 22) - 1;
  const std::uint64_t ms = (std::uint64_t{timestamp.fraction} * 1000u) >> 32;
  const std::uint64_t start = ((ms << 32) + 999u) / 1000u;
  timestamp.fraction = static_cast<std::uint32_t>(start + (random & kBelowMillisecond));
  return timestamp;
}

NtpTimestamp OriginateOf(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kNtpMessageSize) {
    throw std::invalid_argument("NTP message shorter than 48 bytes");
  }
  return {GetWord32(datagram, 24), GetWord32(datagram, 28)};
}

bool IsReplyUnusable(const TNTPGram& reply, NtpTimestamp sentTransmit, bool rejectBadStratum) {
  // Leap indicator 3 is the alarm state: the server's own clock is not synchronised.
  if ((reply.LiVnMode >> 6) == 3) return true;
  // A server that has never been synchronised sends no transmit time: nothing to set from.
  if (reply.TransmitSeconds == 0 && reply.TransmitFraction == 0) return true;
  // Nor is a reply without the time the request arrived: the offset would be decades off.
  if (reply.ReceiveSeconds == 0 && reply.ReceiveFraction == 0) return true;
  // Not the answer to our request: a stale, duplicated or forged datagram.
  if (reply.OriginateSeconds != sentTransmit.seconds ||
      reply.OriginateFraction != sentTransmit.fraction) {
    return true;
  }
  // Stratum 0 is a kiss-o'-death or an unknown stratum; above 15 the server is unsynchronised.
  if (rejectBadStratum && (reply.Stratum == 0 || reply.Stratum > 15)) return true;
  return false;
}

TIdSNTP::TIdSNTP(UdpNetwork& network, SystemClock& clock) : TIdUDPClient(network), clock_(clock) {
  Port = 123;
  ReceiveTimeout = kDefaultReceiveTimeoutMs;
}

DateTime TIdSNTP::QueryServerTime() {
  TNTPGram message;
  message.LiVnMode = kClientRequestLiVnMode;
  const DateTime sent = clock_.Now();
  const NtpTimestamp sentTransmit = WithRandomBelowMillisecond(
      LocalToNtpTimestamp(sent, clock_.UtcBiasDays()), network_.RandomBits());
  message.TransmitSeconds = sentTransmit.seconds;
  message.TransmitFraction = sentTransmit.fraction;

  Send(EncodeNtpMessage(message));
  // A datagram from the server that does not echo this request's transmit timestamp (a
  // late answer to an earlier request, a replay) is not the reply: the wait goes on. A
  // short one carries no originate and ends the exchange below.
  const auto reply = ReceiveReply([&](std::span<const std::uint8_t> datagram) {
    return datagram.size() < kNtpMessageSize || OriginateOf(datagram) == sentTransmit;
  });
  if (!reply || reply->size() < kNtpMessageSize) return DateTime{};

  T4 = clock_.Now();
  DecodeNtpMessage(message, *reply);
  // When the request left, as the local clock read it: the echoed originate equals it
  // (it was checked above), but decoding it through the NTP era window would move a
  // local clock outside 1968-2104 by whole eras.
  T1 = sent;
  // The bias is read anew for every conversion: a zone change during the exchange
  // shows at once.
  T2 = NtpTimestampToLocal({message.ReceiveSeconds, message.ReceiveFraction}, clock_.UtcBiasDays());
  T3 = NtpTimestampToLocal({message.TransmitSeconds, message.TransmitFraction},
                           clock_.UtcBiasDays());

  // RFC 4330 section 5: delay d = (T4 - T1) - (T3 - T2), offset t = ((T2 - T1) + (T3 - T4)) / 2.
  NetworkDelay = (T4.days - T1.days) - (T3.days - T2.days);
  ClockOffset = ((T2.days - T1.days) + (T3.days - T4.days)) / 2.0;

  if (IsReplyUnusable(message, sentTransmit, RejectBadStratum)) return DateTime{};
  return T3;
}

bool TIdSNTP::AdjustClock() {
  if (QueryServerTime().days == 0.0) return false;
  // The server's clock when the reply arrived, less the time the server held the request.
  return clock_.SetLocalClock(DateTime{T1.days + ClockOffset + NetworkDelay});
}

}  // namespace tavrel
