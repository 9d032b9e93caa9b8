#pragma once
// The UDP client component the SNTP client is built on: host resolution anew for every
// request, one socket kept open across exchanges, a bounded wait for the reply that
// drops datagrams from anyone but the server.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrel {

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Ipv4Endpoint&) const = default;
};

// One open IPv4 UDP socket of the system. Failures throw SocketError (Windows Sockets
// codes on every system).
class UdpEndpoint {
 public:
  virtual ~UdpEndpoint() = default;

  // Sends one datagram. Throws std::runtime_error("Package Size Too Big.") when the
  // system refuses it as too long and "Not all bytes sent." when it sends fewer bytes.
  virtual void SendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data) = 0;

  // Waits at most timeoutMs milliseconds (0 or less: no limit) for one datagram and
  // copies it into buffer. Returns its size and sender, or nothing on time-out. A
  // datagram larger than the buffer is returned cut to the buffer and marked truncated:
  // whether that is an error depends on who sent it, which only the caller can judge.
  struct Received {
    std::size_t size = 0;
    Ipv4Endpoint from;
    bool truncated = false;
  };
  virtual std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer, int timeoutMs) = 0;

  // Throws away the datagrams already queued for this socket, without waiting; a flood
  // that keeps refilling the queue cannot hold it (it stops after a bounded number).
  virtual void DiscardQueued() = 0;

  // Test servers bind; the client never does (the system picks its port at the first send).
  virtual void Bind(Ipv4Endpoint local) = 0;
  virtual Ipv4Endpoint LocalEndpoint() const = 0;
};

// The system's IPv4 UDP stack.
class UdpNetwork {
 public:
  virtual ~UdpNetwork() = default;
  // The first IPv4 address of a host name or dotted address; throws SocketError
  // (11001 "Host not found." for a name that does not exist).
  virtual std::uint32_t ResolveIPv4(const std::string& host) = 0;
  virtual std::unique_ptr<UdpEndpoint> OpenSocket() = 0;
  // 32 bits from the system's cryptographic random generator, for the parts of a request
  // an off-path forger must not be able to guess. Throws std::runtime_error.
  virtual std::uint32_t RandomBits() = 0;
};

class TIdUDPClient {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit TIdUDPClient(UdpNetwork& network) : network_(network) {}
  TIdUDPClient(const TIdUDPClient&) = delete;
  TIdUDPClient& operator=(const TIdUDPClient&) = delete;
  virtual ~TIdUDPClient() = default;

  std::string Host;
  std::uint16_t Port = 0;
  int ReceiveTimeout = 0;  // milliseconds; 0 means no limit

  bool Active() const { return socket_ != nullptr; }
  // false closes the socket; the next send opens a new one. true opens it now if needed.
  void SetActive(bool active);

  // Resolves Host anew ("LOCALHOST" in any case is 127.0.0.1, a dotted address is used
  // without lookup) and sends one datagram to it at Port, opening the socket if needed.
  // Whatever a kept socket has queued (late answers to earlier requests, strangers'
  // datagrams) is thrown away first: nothing sent before this request can answer it.
  void Send(std::span<const std::uint8_t> data);

  // Decides whether a datagram from the server answers the request that was sent.
  using ReplyFilter = std::function<bool(std::span<const std::uint8_t> datagram)>;

  // Waits up to ReceiveTimeout for a datagram from the address and port of the last
  // send that accept (when given) takes; anything else is dropped, whatever its size,
  // and the wait goes on for what is left of the limit. Returns the datagram's bytes, or
  // nothing when the limit passes. Throws SocketError(10040) for a datagram from the
  // server larger than the buffer, SocketError(10057) when no send has opened the socket.
  std::optional<std::vector<std::uint8_t>> ReceiveReply(const ReplyFilter& accept = {});

 protected:
  UdpNetwork& network_;

 private:
  std::unique_ptr<UdpEndpoint> socket_;
  Ipv4Endpoint peer_;
};

// "LOCALHOST" in any case gives 127.0.0.1 and a dotted IPv4 address its value, without any
// lookup; anything else gives nothing.
std::optional<std::uint32_t> ParseLiteralIPv4(const std::string& host);

}  // namespace tavrel
