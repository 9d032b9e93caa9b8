#include "sntp/IdUDPClient.h"

#include <chrono>
#include <string_view>

#include "sntp/SocketError.h"

namespace tavrel {
namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F00'0001;  // 127.0.0.1

// ASCII only: the host name comes from a byte-oriented text file, not from a locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint32_t> ParseLiteralIPv4(const std::string& host) {
  if (EqualsIgnoringAsciiCase(host, "localhost")) return kLoopbackAddress;

  // Four decimal parts of one to three digits, each at most 255, and nothing else: the
  // resolver's looser forms ("127.1", hex, octal) are left to the resolver.
  std::uint32_t address = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= host.size() || host[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (pos < host.size() && host[pos] >= '0' && host[pos] <= '9' && digits < 3) {
      value = value * 10 + static_cast<std::uint32_t>(host[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    address = (address << 8) | value;
  }
  if (pos != host.size()) return std::nullopt;
  return address;
}

void TIdUDPClient::SetActive(bool active) {
  if (!active) {
    socket_.reset();
  } else if (!socket_) {
    socket_ = network_.OpenSocket();
  }
}

void TIdUDPClient::Send(std::span<const std::uint8_t> data) {
  // Resolved for every request, so a server whose address changed between runs, or
  // between two attempts, is still reached. A failed lookup sends nothing.
  const auto literal = ParseLiteralIPv4(Host);
  const Ipv4Endpoint to{literal ? *literal : network_.ResolveIPv4(Host), Port};
  if (socket_) {
    socket_->DiscardQueued();
  } else {
    socket_ = network_.OpenSocket();
  }
  peer_ = to;
  socket_->SendTo(to, data);
}

std::optional<std::vector<std::uint8_t>> TIdUDPClient::ReceiveReply(const ReplyFilter& accept) {
  // Without a socket nothing was sent, and an unlimited wait would never end.
  if (!socket_) throw SocketError(wsa::kNotConnected);

  using Clock = std::chrono::steady_clock;
  const bool limited = ReceiveTimeout > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ReceiveTimeout);

  std::vector<std::uint8_t> buffer(kBufferSize);
  for (;;) {
    int waitMs = 0;
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      waitMs = static_cast<int>(left.count());
    }
    const auto received = socket_->ReceiveFrom(buffer, waitMs);
    if (!received) {
      if (limited) return std::nullopt;
      continue;
    }
    // Anyone may send to our port; only the server's own address and port is the reply.
    // The source comes first: a stranger's datagram is dropped whatever its size.
    if (received->from != peer_) continue;
    if (received->truncated) throw SocketError(wsa::kMessageSize);
    const std::span<const std::uint8_t> datagram(buffer.data(), received->size);
    if (accept && !accept(datagram)) continue;
    return std::vector<std::uint8_t>(datagram.begin(), datagram.end());
  }
}

}  // namespace tavrel
