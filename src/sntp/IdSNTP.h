#pragma once
// The SNTP client: the 48-byte NTP message, NTP timestamps and local date-times, and
// one exchange with a server with the clock correction it leads to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sntp/DateTime.h"
#include "sntp/IdGlobalProtocols.h"
#include "sntp/IdUDPClient.h"

namespace tavrel {

// Seconds since 1900-01-01 00:00:00 UTC (modulo one era of 2^32 s) and the fraction of
// a second in units of 2^-32 s.
struct NtpTimestamp {
  std::uint32_t seconds = 0;
  std::uint32_t fraction = 0;
  bool operator==(const NtpTimestamp&) const = default;
};

// One NTP message, fields in wire order; all unsigned, 32-bit fields as numbers.
struct TNTPGram {
  std::uint8_t LiVnMode = 0;  // leap indicator bits 7-6, version 5-3, mode 2-0
  std::uint8_t Stratum = 0;
  std::uint8_t Poll = 0;
  std::uint8_t Precision = 0;
  std::uint32_t RootDelay = 0;
  std::uint32_t RootDispersion = 0;
  std::uint32_t ReferenceId = 0;
  std::uint32_t ReferenceSeconds = 0;
  std::uint32_t ReferenceFraction = 0;
  std::uint32_t OriginateSeconds = 0;
  std::uint32_t OriginateFraction = 0;
  std::uint32_t ReceiveSeconds = 0;
  std::uint32_t ReceiveFraction = 0;
  std::uint32_t TransmitSeconds = 0;
  std::uint32_t TransmitFraction = 0;
  bool operator==(const TNTPGram&) const = default;
};

inline constexpr std::size_t kNtpMessageSize = 48;
inline constexpr std::uint8_t kClientRequestLiVnMode = 27;  // LI 0, version 3, mode 3 (client)

std::array<std::uint8_t, kNtpMessageSize> EncodeNtpMessage(const TNTPGram& message);
// Fills every field from the first 48 bytes (big-endian); later bytes are ignored.
// Throws std::invalid_argument for fewer than 48 bytes.
void DecodeNtpMessage(TNTPGram& message, std::span<const std::uint8_t> bytes);

// Local date-time to NTP timestamp: both parts truncated; from 2036-02-07 06:28:16 UTC on,
// seconds count from that instant (the second era). Throws std::out_of_range for a
// date-time before 1900-01-01 00:00 UTC.
NtpTimestamp LocalToNtpTimestamp(DateTime local, double utcBiasDays);
// NTP timestamp to local date-time, to the whole millisecond (truncated). A seconds value
// with its top bit clear belongs to the era that began on 2036-02-07 06:28:16 UTC.
DateTime NtpTimestampToLocal(NtpTimestamp timestamp, double utcBiasDays);

// The timestamp with the fraction's bits below its millisecond replaced by random ones
// (22 of the 32 random bits): the millisecond it denotes stays the same, while an
// off-path forger can no longer guess the whole timestamp the reply must echo.
NtpTimestamp WithRandomBelowMillisecond(NtpTimestamp timestamp, std::uint32_t random);

// The originate timestamp of a datagram of at least 48 bytes: the server's copy of the
// request's transmit timestamp.
NtpTimestamp OriginateOf(std::span<const std::uint8_t> datagram);

// True when a reply must not be used: alarm leap indicator, zero transmit or receive
// timestamp, originate not our request's transmit timestamp, or (with rejectBadStratum)
// stratum 0 or above 15.
bool IsReplyUnusable(const TNTPGram& reply, NtpTimestamp sentTransmit, bool rejectBadStratum);

class TIdSNTP : public TIdUDPClient {
 public:
  static constexpr int kDefaultReceiveTimeoutMs = 2000;

  TIdSNTP(UdpNetwork& network, SystemClock& clock);

  bool RejectBadStratum = true;

  // State of the last exchange that got a full-size reply (kept between exchanges).
  // T1..T4 are local date-times; ClockOffset and NetworkDelay are in days. T1 is the
  // local clock's reading when the request was built, kept by the exchange itself.
  DateTime T4;
  double ClockOffset = 0.0;  // positive: the server's clock is ahead of ours
  DateTime T1;
  DateTime T2;
  double NetworkDelay = 0.0;
  DateTime T3;

  // T3 of a usable reply, or a date-time of exactly 0 when there was none.
  DateTime QueryServerTime();
  // True when the clock was set from this server's reply.
  bool AdjustClock();

 private:
  SystemClock& clock_;
};

}  // namespace tavrel
