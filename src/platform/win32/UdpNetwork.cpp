// The system's IPv4 UDP stack through Windows Sockets 2. Its error codes are the ones the
// program reports, so they pass through unchanged.

#include <winsock2.h>
// These need the declarations of winsock2.h (which also brings in windows.h).
#include <mswsock.h>
#include <ntsecapi.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/Platform.h"
#include "platform/UniqueHandle.h"
#include "sntp/SocketError.h"

namespace tavrel::platform {
namespace {

// Keeps Windows Sockets started while the network object or any of its sockets lives.
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data{};
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) throw SocketError(rc);
  }
  ~WinsockSession() { ::WSACleanup(); }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  WinsockSession(WinsockSession&&) = delete;
  WinsockSession& operator=(WinsockSession&&) = delete;
};

struct SocketTraits {
  using Type = SOCKET;
  static SOCKET Invalid() noexcept { return INVALID_SOCKET; }
  static void Close(SOCKET socket) noexcept { ::closesocket(socket); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

struct AddrInfoTraits {
  using Type = ADDRINFOA*;
  static ADDRINFOA* Invalid() noexcept { return nullptr; }
  static void Close(ADDRINFOA* list) noexcept { ::freeaddrinfo(list); }
};

[[noreturn]] void ThrowLastSocketError() { throw SocketError(::WSAGetLastError()); }

sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

Ipv4Endpoint FromSockaddr(const sockaddr_in& address) {
  return Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// More than a socket's receive buffer can hold of the smallest datagrams; a flood that
// keeps the queue full cannot hold a discard longer than this.
constexpr int kMaxDiscarded = 4096;

// The reports of an ICMP port-unreachable or time-exceeded for an earlier datagram.
bool IsStrayReset(int error) { return error == WSAECONNRESET || error == WSAENETRESET; }

class WinsockUdpEndpoint final : public UdpEndpoint {
 public:
  explicit WinsockUdpEndpoint(std::shared_ptr<WinsockSession> session)
      : session_(std::move(session)), socket_(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    if (!socket_) ThrowLastSocketError();
    // Windows turns an ICMP port-unreachable for any earlier datagram of this socket into
    // a WSAECONNRESET of the next receive. It names no request (anyone can forge one, and
    // it may concern a server asked before), so it must not end the wait for this reply:
    // switched off here, and skipped below where the system has no such switch.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket_.get(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
               nullptr, nullptr);
  }

  void SendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data) override {
    const sockaddr_in address = ToSockaddr(to);
    const int sent = ::sendto(socket_.get(), reinterpret_cast<const char*>(data.data()),
                              static_cast<int>(data.size()), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == SOCKET_ERROR) {
      if (::WSAGetLastError() == WSAEMSGSIZE) throw std::runtime_error("Package Size Too Big.");
      ThrowLastSocketError();
    }
    if (static_cast<std::size_t>(sent) != data.size()) {
      throw std::runtime_error("Not all bytes sent.");
    }
  }

  std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer, int timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    const bool limited = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      timeval wait{};
      timeval* waitPointer = nullptr;
      if (limited) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        wait.tv_sec = static_cast<long>(left.count() / 1000);
        wait.tv_usec = static_cast<long>(left.count() % 1000 * 1000);
        waitPointer = &wait;
      }
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(socket_.get(), &readable);
      const int ready = ::select(0, &readable, nullptr, nullptr, waitPointer);
      if (ready == SOCKET_ERROR) ThrowLastSocketError();
      if (ready == 0) return std::nullopt;

      sockaddr_in from{};
      int fromLength = sizeof from;
      const int size = ::recvfrom(socket_.get(), reinterpret_cast<char*>(buffer.data()),
                                  static_cast<int>(buffer.size()), 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (size == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || IsStrayReset(error)) continue;
        // A datagram over the buffer: its first part and its sender are there, and the
        // caller judges it by its sender.
        if (error == WSAEMSGSIZE) return Received{buffer.size(), FromSockaddr(from), true};
        throw SocketError(error);
      }
      return Received{static_cast<std::size_t>(size), FromSockaddr(from)};
    }
  }

  void DiscardQueued() override {
    char byte = 0;
    for (int i = 0; i < kMaxDiscarded; ++i) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(socket_.get(), &readable);
      timeval now{};
      if (::select(0, &readable, nullptr, nullptr, &now) != 1) return;
      // A too small buffer still takes the whole datagram off the queue (WSAEMSGSIZE).
      if (::recv(socket_.get(), &byte, sizeof byte, 0) == SOCKET_ERROR) {
        const int error = ::WSAGetLastError();
        if (error != WSAEMSGSIZE && !IsStrayReset(error)) return;
      }
    }
  }

  void Bind(Ipv4Endpoint local) override {
    const sockaddr_in address = ToSockaddr(local);
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        SOCKET_ERROR) {
      ThrowLastSocketError();
    }
  }

  Ipv4Endpoint LocalEndpoint() const override {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) ==
        SOCKET_ERROR) {
      ThrowLastSocketError();
    }
    return FromSockaddr(address);
  }

 private:
  std::shared_ptr<WinsockSession> session_;  // declared first: closed after the socket
  UniqueSocket socket_;
};

class WinsockUdpNetwork final : public UdpNetwork {
 public:
  WinsockUdpNetwork() : session_(std::make_shared<WinsockSession>()) {}

  std::uint32_t ResolveIPv4(const std::string& host) override {
    ADDRINFOA hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOA* list = nullptr;
    // getaddrinfo reports Windows Sockets codes itself (11001 for an unknown name).
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    const UniqueHandle<AddrInfoTraits> owner(list);
    if (rc != 0) throw SocketError(rc);
    for (const ADDRINFOA* entry = list; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
        return FromSockaddr(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr)).address;
      }
    }
    throw SocketError(wsa::kHostNotFound);
  }

  std::unique_ptr<UdpEndpoint> OpenSocket() override {
    return std::make_unique<WinsockUdpEndpoint>(session_);
  }

  std::uint32_t RandomBits() override {
    std::uint32_t bits = 0;
    // RtlGenRandom (advapi32's SystemFunction036): the system's generator on every
    // Windows since XP, without the cryptography provider's set-up.
    if (!::RtlGenRandom(&bits, sizeof bits)) {
      throw std::runtime_error("Cannot read the system's random generator");
    }
    return bits;
  }

 private:
  std::shared_ptr<WinsockSession> session_;
};

}  // namespace

std::unique_ptr<UdpNetwork> MakeUdpNetwork() { return std::make_unique<WinsockUdpNetwork>(); }

}  // namespace tavrel::platform
