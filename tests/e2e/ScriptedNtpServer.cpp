/*
 * Serves one loopback address on UDP port 123 from a thread that runs until destruction. Each
 * request of at least 48 bytes is counted, and unless the mode is Silent it gets a 48-byte server
 * reply. The reply echoes the request's transmit time and takes its receive and transmit times
 * from the system clock.
 */
#include "e2e/ScriptedNtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tavrel::e2e {
namespace {

// Added to Unix seconds to give NTP seconds, whose count starts earlier.
constexpr std::uint64_t kNtpToUnixSeconds = 2'208'988'800;

void PutWord(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// The real time now as an NTP timestamp.
void PutNow(std::uint8_t* at) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  const std::uint64_t seconds = static_cast<std::uint64_t>(nanoseconds / 1'000'000'000);
  // The fraction is rest scaled to 2^32 per second, so 500,000,000 ns gives 0x80000000; because
  // rest stays below 10^9, the shift fits in 64 bits.
  const std::uint64_t rest = static_cast<std::uint64_t>(nanoseconds % 1'000'000'000);
  PutWord(at, static_cast<std::uint32_t>(seconds + kNtpToUnixSeconds));
  PutWord(at + 4, static_cast<std::uint32_t>((rest << 32) / 1'000'000'000));
}

}  // namespace

ScriptedNtpServer::ScriptedNtpServer(const std::string& address, Mode mode) : mode_(mode) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // no child may keep port 123
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(123);
  if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("cannot bind " + address + ":123: " + std::strerror(errno));
  }
  // The thread starts only after the bind has succeeded, so Serve always reads a bound socket.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedNtpServer::~ScriptedNtpServer() {
  stop_ = true;
  // The join comes before close, so Serve never polls a closed descriptor; the join can wait up to
  // one 50 ms poll.
  thread_.join();
  close(fd_);
}

void ScriptedNtpServer::Serve() {
  std::array<std::uint8_t, 512> packet{};
  while (!stop_) {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, 50) <= 0) continue;
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    const ssize_t size = recvfrom(fd_, packet.data(), packet.size(), 0,
                                  reinterpret_cast<sockaddr*>(&peer), &peerSize);
    // Shorter datagrams cannot hold an NTP header, so they are neither counted nor answered.
    if (size < 48) continue;
    ++requests_;
    if (mode_ == Mode::Silent) continue;

    std::array<std::uint8_t, 48> reply{};
    reply[0] = mode_ == Mode::Alarm ? 0xDC : 0x1C;  // LI 3 or 0, version 3, mode 4 (server)
    reply[1] = 2;                                   // stratum
    // The client can match the reply to its request by this copied timestamp.
    std::memcpy(&reply[24], &packet[40], 8);        // originate = the request's transmit
    PutNow(&reply[32]);                             // receive
    PutNow(&reply[40]);                             // transmit
    sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
  }
}

}  // namespace tavrel::e2e
