#pragma once
// A UDP network for tests of the run: every server answers at once, the way its test
// says, and nothing leaves the process.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sntp/IdUDPClient.h"

namespace tavrel::fakes {

class FakeUdpNetwork final : public UdpNetwork {
 public:
  enum class Answer {
    Reply,           // a usable reply: stratum 1, our transmit timestamp echoed as originate
    Silence,         // no datagram: the wait ends as a time-out
    SocketFailure,   // the name does not resolve: SocketError(errorCode)
    UnknownFailure,  // something that is no std::exception is thrown
  };
  struct Server {
    Answer answer = Answer::Reply;
    std::int64_t offsetSeconds = 0;  // how far the server's clock is ahead of ours
    int errorCode = 11001;
  };

  // A dotted-address host is reached at its address; any other name gets a loopback
  // address of its own.
  void AddServer(const std::string& host, Server server);

  // Every host name resolved, in order: each request resolves anew, so this is the list of
  // servers asked (dotted addresses need no resolution and do not appear).
  std::vector<std::string> resolved;
  int socketsOpened = 0;

  std::uint32_t ResolveIPv4(const std::string& host) override;
  std::unique_ptr<UdpEndpoint> OpenSocket() override;
  // A counter, so each request still carries other bits.
  std::uint32_t RandomBits() override { return randomBits++; }
  std::uint32_t randomBits = 0x0012'3456;

 private:
  class Endpoint;

  std::map<std::string, std::uint32_t> addresses_;
  std::map<std::uint32_t, Server> servers_;
  std::uint32_t nextAddress_ = 0x7F00'0102;  // 127.0.1.2
};

}  // namespace tavrel::fakes
