/*
 * Checks the fixed 48-byte NTP header codec. EncodeNtpMessage turns a TNTPGram into a
 * kNtpMessageSize byte array, and DecodeNtpMessage fills a TNTPGram from a byte container.
 * Word32FromBytes assembles the big-endian 32-bit fields. The cases pin the byte layout, the round
 * trip of every field, unsigned reading of single-byte fields, and the handling of short and long
 * datagrams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "sntp/IdSNTP.h"

namespace tavrel {
namespace {

TEST(NtpMessage, RequestEncodesAsTheGoldenBytes) {
  TNTPGram request;
  // 0x1B is the standard SNTP client byte: leap indicator 0, version 3, mode 3. Every other field
  // is left default and must encode as zero bytes, as the golden array shows.
  request.LiVnMode = kClientRequestLiVnMode;
  request.TransmitSeconds = 0xCC32B58D;
  request.TransmitFraction = 0x80000000;

  std::array<std::uint8_t, kNtpMessageSize> golden{};
  golden[0] = 0x1B;
  const std::uint8_t transmit[] = {0xCC, 0x32, 0xB5, 0x8D, 0x80, 0x00, 0x00, 0x00};
  // The transmit timestamp fills bytes 40 to 47: the seconds, then the fraction, each with the
  // most significant byte first.
  std::copy(std::begin(transmit), std::end(transmit), golden.begin() + 40);

  EXPECT_EQ(EncodeNtpMessage(request), golden);
}

TEST(NtpMessage, Word32FromBytesReadsMostSignificantFirst) {
  struct Case {
    std::uint8_t b0, b1, b2, b3;
    std::uint32_t value;
  };
  // The 0xFF and leading 0x80 bytes would expose sign extension if a byte were read as signed. All
  // ones must give 4,294,967,295, not a negative value.
  constexpr Case cases[] = {
      {0x12, 0x34, 0x56, 0x78, 0x12345678u}, {0xFF, 0xFF, 0xFF, 0xFF, 4'294'967'295u},
      {0x80, 0x00, 0x00, 0x00, 0x80000000u}, {0x00, 0x00, 0x00, 0x01, 1u},
      {0x00, 0x00, 0x00, 0x00, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Word32FromBytes(c.b0, c.b1, c.b2, c.b3), c.value) << std::hex << c.value;
  }
}

// Every field a distinct value, so a swapped or misplaced field cannot go unnoticed.
TNTPGram DistinctMessage() {
  TNTPGram m;
  m.LiVnMode = 0xC3;
  m.Stratum = 0xFF;
  m.Poll = 0x0A;
  m.Precision = 0xEC;
  m.RootDelay = 0x01020304;
  m.RootDispersion = 0x05060708;
  m.ReferenceId = 0x090A0B0C;
  m.ReferenceSeconds = 0x0D0E0F10;
  m.ReferenceFraction = 0x11121314;
  m.OriginateSeconds = 0x15161718;
  m.OriginateFraction = 0x191A1B1C;
  m.ReceiveSeconds = 0x1D1E1F20;
  m.ReceiveFraction = 0x21222324;
  m.TransmitSeconds = 0xFEDCBA98;
  m.TransmitFraction = 0x76543210;
  return m;
}

TEST(NtpMessage, EncodeThenDecodeGivesBackEveryField) {
  const TNTPGram original = DistinctMessage();
  const auto bytes = EncodeNtpMessage(original);
  // RootDelay sits big-endian in bytes 4 to 7, so 0x01020304 puts 0x01 first and 0x04 last. Byte
  // 47 is the last byte of the transmit fraction 0x76543210.
  EXPECT_EQ(bytes[4], 0x01);
  EXPECT_EQ(bytes[7], 0x04);
  EXPECT_EQ(bytes[47], 0x10);

  TNTPGram decoded;
  DecodeNtpMessage(decoded, bytes);
  EXPECT_EQ(decoded, original);
}

TEST(NtpMessage, DecodeReadsUnsignedBytesAndTheLeapIndicator) {
  std::array<std::uint8_t, kNtpMessageSize> bytes{};
  bytes[0] = 0xC3;
  bytes[1] = 0xFF;
  TNTPGram decoded;
  DecodeNtpMessage(decoded, bytes);
  // Read as a signed char, 0xC3 would be negative and shift to -1. Read unsigned, its top two bits
  // give leap indicator 3.
  EXPECT_EQ(decoded.LiVnMode >> 6, 3);
  EXPECT_EQ(decoded.Stratum, 255);
}

TEST(NtpMessage, DecodeUsesTheFirst48BytesOfALongerDatagram) {
  const TNTPGram original = DistinctMessage();
  const auto header = EncodeNtpMessage(original);
  std::vector<std::uint8_t> datagram(header.begin(), header.end());
  datagram.resize(68, 0xAA);  // a key identifier and digest after the header

  TNTPGram decoded;
  // Only the first kNtpMessageSize bytes are read, so none of the 20 trailing 0xAA bytes may reach
  // a field.
  DecodeNtpMessage(decoded, datagram);
  EXPECT_EQ(decoded, original);
}

TEST(NtpMessage, DecodeRefusesFewerThan48Bytes) {
  const std::vector<std::uint8_t> datagram(47, 0x11);
  TNTPGram decoded;
  EXPECT_THROW(DecodeNtpMessage(decoded, datagram), std::invalid_argument);
  // The throw comes before any field is written, so the target still equals a default TNTPGram.
  EXPECT_EQ(decoded, TNTPGram{});
}

}  // namespace
}  // namespace tavrel
