/*
 * Simulates UDP inside the process for the run's tests. AddServer gives each host an address and a
 * behaviour, and ResolveIPv4 succeeds or fails by that behaviour. Each socket from OpenSocket
 * answers a request sent to a Reply server by queueing an NTP reply that its own ReceiveFrom hands
 * back. Endpoints share the network's server table, but each keeps its own queue.
 */
#include "support/FakeUdpNetwork.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "sntp/IdSNTP.h"
#include "sntp/SocketError.h"
#include "support/LoopbackNtpServer.h"

namespace tavrel::fakes {

class FakeUdpNetwork::Endpoint final : public UdpEndpoint {
 public:
  explicit Endpoint(FakeUdpNetwork& network) : network_(network) {}

  void SendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data) override {
    const auto server = network_.servers_.find(to.address);
    // Unknown addresses and servers not set to Reply drop the request, so the client's wait finds
    // nothing.
    if (server == network_.servers_.end() || server->second.answer != Answer::Reply) return;
    TNTPGram request;
    DecodeNtpMessage(request, data);
    // The server holds the request for no time: receive and transmit are one instant.
    const NtpTimestamp serverTime{
        request.TransmitSeconds + static_cast<std::uint32_t>(server->second.offsetSeconds),
        request.TransmitFraction};
    // The reply is queued with the server's address as its sender. A negative offset wraps in the
    // cast to 32 bits, which moves the seconds back.
    pending_.push_back({loopback::Bytes(loopback::MakeReply(request, serverTime, serverTime)), to});
  }

  std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer, int) override {
    // With nothing queued it returns at once, and the client takes that as a time-out.
    if (pending_.empty()) return std::nullopt;
    Datagram datagram = std::move(pending_.front());
    pending_.pop_front();
    // A datagram longer than the buffer is cut to fit and flagged: 60 bytes into a 48-byte buffer
    // give size 48 with the flag set.
    const std::size_t size = std::min(datagram.bytes.size(), buffer.size());
    std::copy_n(datagram.bytes.begin(), size, buffer.begin());
    return Received{size, datagram.from, datagram.bytes.size() > buffer.size()};
  }

  void DiscardQueued() override { pending_.clear(); }

  void Bind(Ipv4Endpoint local) override { local_ = local; }
  Ipv4Endpoint LocalEndpoint() const override { return local_; }

 private:
  struct Datagram {
    std::vector<std::uint8_t> bytes;
    Ipv4Endpoint from;
  };
  FakeUdpNetwork& network_;
  std::deque<Datagram> pending_;
  Ipv4Endpoint local_{0x7F00'0001, 50123};
};

void FakeUdpNetwork::AddServer(const std::string& host, Server server) {
  // value_or evaluates its argument on every call, so even a dotted host uses up one loopback
  // address. Adding a name again gives it a new address.
  const std::uint32_t address = ParseLiteralIPv4(host).value_or(nextAddress_++);
  addresses_[host] = address;
  servers_[address] = server;
}

std::uint32_t FakeUdpNetwork::ResolveIPv4(const std::string& host) {
  resolved.push_back(host);
  const auto address = addresses_.find(host);
  // An unknown name fails with the same code as Server's default errorCode.
  if (address == addresses_.end()) throw SocketError(11001);
  const Server& server = servers_.at(address->second);
  if (server.answer == Answer::SocketFailure) throw SocketError(server.errorCode);
  if (server.answer == Answer::UnknownFailure) throw 42;
  return address->second;
}

std::unique_ptr<UdpEndpoint> FakeUdpNetwork::OpenSocket() {
  ++socketsOpened;
  return std::make_unique<Endpoint>(*this);
}

}  // namespace tavrel::fakes
