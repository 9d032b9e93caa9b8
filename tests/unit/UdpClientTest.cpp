#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "sntp/IdUDPClient.h"
#include "sntp/SocketError.h"
#include "support/LoopbackNtpServer.h"

namespace tavrel {
namespace {

using loopback::kLocalhost;

// Bounds every wait of these tests, so a failure shows as a failure and not as a hang.
constexpr int kWaitMs = 2000;

TEST(ParseLiteralIPv4, TakesLocalhostAndStrictDottedQuadsOnly) {
  struct Case {
    const char* host;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"LOCALHOST", kLocalhost},
      {"localhost", kLocalhost},
      {"LocalHost", kLocalhost},
      {"127.0.0.1", kLocalhost},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"192.168.001.010", 0xC0A8010Au},
      {"10.20.30.40", 0x0A141E28u},
      {"localhost.", std::nullopt},
      {"localhost6", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1234.1.1.1", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"pool.ntp.org", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLiteralIPv4(c.host), c.address) << '"' << c.host << '"';
  }
}

class UdpClient : public ::testing::Test {
 protected:
  UdpClient()
      : network_(platform::MakeUdpNetwork()), peer_(network_->OpenSocket()), client_(*network_) {
    peer_->Bind({kLocalhost, 0});
    client_.Port = peer_->LocalEndpoint().port;
    client_.Host = "127.0.0.1";
    client_.ReceiveTimeout = kWaitMs;
  }

  std::unique_ptr<UdpNetwork> network_;
  std::unique_ptr<UdpEndpoint> peer_;
  TIdUDPClient client_;
};

TEST_F(UdpClient, LocalhostInAnyCaseIsSentTo127001WithoutLookup) {
  const std::vector<std::uint8_t> payload = {0x1B, 0x00, 0xFF};
  for (const char* host : {"localhost", "LOCALHOST", "LocalHost", "127.0.0.1"}) {
    client_.Host = host;
    client_.Send(payload);

    std::vector<std::uint8_t> buffer(64);
    const auto received = peer_->ReceiveFrom(buffer, kWaitMs);
    ASSERT_TRUE(received) << host;
    buffer.resize(received->size);
    EXPECT_EQ(buffer, payload) << host;
    EXPECT_EQ(received->from.address, kLocalhost) << host;
  }
}

TEST_F(UdpClient, ADatagramOverTheBufferIsASocketError) {
  client_.Send(std::vector<std::uint8_t>(48));
  std::vector<std::uint8_t> buffer(64);
  const auto request = peer_->ReceiveFrom(buffer, kWaitMs);
  ASSERT_TRUE(request);

  peer_->SendTo(request->from, std::vector<std::uint8_t>(TIdUDPClient::kBufferSize + 1, 0x55));
  try {
    client_.ReceiveReply();
    FAIL() << "an oversized datagram was accepted";
  } catch (const SocketError& error) {
    EXPECT_EQ(error.Code(), 10040);
    EXPECT_STREQ(error.what(), "Socket Error # 10040\r\nMessage too long.");
  }
}

// Only the server's size counts: a stranger's datagram over the buffer, or at the largest
// UDP size, is dropped like any other of theirs, and the server's reply still comes in.
TEST_F(UdpClient, AStrangersDatagramOverTheBufferIsDroppedNotAnError) {
  client_.Send(std::vector<std::uint8_t>(48));
  std::vector<std::uint8_t> buffer(64);
  const auto request = peer_->ReceiveFrom(buffer, kWaitMs);
  ASSERT_TRUE(request);

  const auto stranger = network_->OpenSocket();
  stranger->Bind({kLocalhost, 0});
  stranger->SendTo(request->from, std::vector<std::uint8_t>(TIdUDPClient::kBufferSize + 1, 0x55));
  stranger->SendTo(request->from, std::vector<std::uint8_t>(65'000, 0x66));
  const std::vector<std::uint8_t> reply(48, 0x1C);
  peer_->SendTo(request->from, reply);
  EXPECT_EQ(client_.ReceiveReply(), reply);
}

// What a kept socket holds from before a request (a late answer to an earlier one, a
// stranger's datagram) is gone once the next request is sent; a filter skips what the
// server sends that does not answer this request.
TEST_F(UdpClient, ASendDiscardsWhatWasQueuedAndTheFilterSkipsTheServersOtherDatagrams) {
  std::vector<std::uint8_t> buffer(64);
  client_.Send(std::vector<std::uint8_t>(48, 1));
  const auto first = peer_->ReceiveFrom(buffer, kWaitMs);
  ASSERT_TRUE(first);
  // Late: over the buffer, so taking it would fail the next exchange.
  peer_->SendTo(first->from, std::vector<std::uint8_t>(TIdUDPClient::kBufferSize + 1, 0x55));
  peer_->SendTo(first->from, std::vector<std::uint8_t>(48, 0xEE));
  // Loopback delivers at once; the pause only makes the queueing certain.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  client_.Send(std::vector<std::uint8_t>(48, 2));
  ASSERT_TRUE(peer_->ReceiveFrom(buffer, kWaitMs));
  const std::vector<std::uint8_t> other(48, 0xEF);
  const std::vector<std::uint8_t> reply(48, 0x1C);
  peer_->SendTo(first->from, other);
  peer_->SendTo(first->from, reply);
  EXPECT_EQ(client_.ReceiveReply(
                [&](std::span<const std::uint8_t> datagram) { return datagram[0] == 0x1C; }),
            reply);
}

TEST_F(UdpClient, ADatagramTheSystemRefusesAsTooLongIsPackageSizeTooBig) {
  try {
    client_.Send(std::vector<std::uint8_t>(70'000));
    FAIL() << "a datagram over 64 KiB was sent";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Package Size Too Big.");
  }
}

// Nobody listens: the wait ends at the limit, never with a datagram, and the socket stays
// usable. The port-unreachable answer Windows reports as 10054 names no request (it may
// concern an earlier server, or be forged), so it does not end the wait either.
TEST_F(UdpClient, AClosedPortGivesNoDatagram) {
  client_.Port = [&] {
    const auto closed = network_->OpenSocket();
    closed->Bind({kLocalhost, 0});
    return closed->LocalEndpoint().port;
  }();
  client_.ReceiveTimeout = 200;
  for (int attempt = 0; attempt < 2; ++attempt) {
    client_.Send(std::vector<std::uint8_t>(48));
    EXPECT_EQ(client_.ReceiveReply(), std::nullopt);
  }
}

TEST_F(UdpClient, ReceivingBeforeAnySendIsASocketError) {
  try {
    client_.ReceiveReply();
    FAIL() << "received without a socket";
  } catch (const SocketError& error) {
    EXPECT_EQ(error.Code(), 10057);
  }
}

// Resolves a name that cannot exist; only in the sandbox whose resolver answers at once
// and without reaching any real name server.
TEST(UdpClientResolver, AnUnknownHostIsSocketError11001) {
  const char* sandbox = std::getenv("TAVREL_SANDBOX_DNS");
  if (sandbox == nullptr || std::string(sandbox) != "1") {
    GTEST_SKIP() << "needs the sandboxed resolver (TAVREL_SANDBOX_DNS=1)";
  }
  const auto network = platform::MakeUdpNetwork();
  TIdUDPClient client(*network);
  client.Host = "no-such-host.invalid";
  client.Port = 123;
  try {
    client.Send(std::vector<std::uint8_t>(48));
    FAIL() << "an unknown host was resolved";
  } catch (const SocketError& error) {
    EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
  }
  EXPECT_FALSE(client.Active());  // nothing was opened for a name that does not resolve
}

}  // namespace
}  // namespace tavrel
