#pragma once
// An NTP server on loopback (by default 127.0.0.1 on a port the system picks) that
// answers each request the way the test scripts it, through this system's real UDP
// stack: the same tests run natively and under Wine, and the end-to-end tests put it on
// port 123 of other loopback addresses.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sntp/IdSNTP.h"
#include "sntp/IdUDPClient.h"

namespace tavrel::loopback {

inline constexpr std::uint32_t kLocalhost = 0x7F00'0001;  // 127.0.0.1

// One datagram the server sends in answer to a request.
struct Datagram {
  std::vector<std::uint8_t> bytes;
  // Sent from a fresh socket bound here instead of from the server's own socket: a
  // stranger writing to the client's port. Port 0 lets the system choose.
  std::optional<Ipv4Endpoint> from;
};

// The request as it arrived, and who sent it.
struct Request {
  TNTPGram message;
  Ipv4Endpoint client;
};

// The datagrams to answer a request with, in order; none keeps the server silent.
using Script = std::function<std::vector<Datagram>(const Request&)>;

// A well-formed server reply (LI 0, version 3, mode 4, stratum 2) echoing the request's
// transmit timestamp as its originate timestamp.
TNTPGram MakeReply(const TNTPGram& request, NtpTimestamp receive, NtpTimestamp transmit);
std::vector<std::uint8_t> Bytes(const TNTPGram& message);

// The NTP timestamp of a UTC calendar time whose milliseconds survive the client's
// truncating conversion exactly.
NtpTimestamp NtpAt(int year, int month, int day, int hour, int minute, int second,
                   int millisecond = 0);

// This machine's clock now as an NTP timestamp, to the nanosecond.
NtpTimestamp NtpNow();

class LoopbackNtpServer {
 public:
  explicit LoopbackNtpServer(Script script, Ipv4Endpoint bindTo = {kLocalhost, 0});
  ~LoopbackNtpServer();
  LoopbackNtpServer(const LoopbackNtpServer&) = delete;
  LoopbackNtpServer& operator=(const LoopbackNtpServer&) = delete;

  Ipv4Endpoint Endpoint() const { return endpoint_; }
  std::uint16_t Port() const { return endpoint_.port; }
  void SetScript(Script script);
  // Every request received so far, in order.
  std::vector<Request> Requests() const;
  // The message of the last failure to answer a request; empty when there was none.
  std::string Error() const;

 private:
  void Serve(std::stop_token stop);

  std::unique_ptr<UdpNetwork> network_;
  std::unique_ptr<UdpEndpoint> socket_;
  Ipv4Endpoint endpoint_;
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Request> requests_;
  std::string error_;
  std::jthread thread_;  // last: stopped and joined before the socket it uses is closed
};

}  // namespace tavrel::loopback
