/*
 * Provides the pieces tests use to play an NTP server. MakeReply and Bytes build answers, NtpAt
 * and NtpNow make timestamps, and LoopbackNtpServer serves on a real UDP socket from its own
 * thread. That thread and the test share the script, the request list and the last error under one
 * mutex. The constructor binds the socket before the thread starts, and the destructor stops and
 * wakes the thread before joining it.
 */
#include "support/LoopbackNtpServer.h"

#include <chrono>
#include <exception>
#include <utility>

#include "platform/Platform.h"
#include "sntp/DateTime.h"

namespace tavrel::loopback {
namespace {

// How often the serving thread looks up from its socket to see whether it must stop.
constexpr int kStopCheckMs = 100;

}  // namespace

TNTPGram MakeReply(const TNTPGram& request, NtpTimestamp receive, NtpTimestamp transmit) {
  TNTPGram reply;
  reply.LiVnMode = 0x1C;  // LI 0, version 3, mode 4 (server)
  reply.Stratum = 2;
  reply.OriginateSeconds = request.TransmitSeconds;
  reply.OriginateFraction = request.TransmitFraction;
  reply.ReceiveSeconds = receive.seconds;
  reply.ReceiveFraction = receive.fraction;
  reply.TransmitSeconds = transmit.seconds;
  reply.TransmitFraction = transmit.fraction;
  return reply;
}

std::vector<std::uint8_t> Bytes(const TNTPGram& message) {
  const auto bytes = EncodeNtpMessage(message);
  return {bytes.begin(), bytes.end()};
}

NtpTimestamp NtpAt(int year, int month, int day, int hour, int minute, int second,
                   int millisecond) {
  // Days from 1900-01-01 to 1970-01-01.
  constexpr std::int64_t kNtpToUnixDays = 25'567;
  // The cast to 32 bits at the end keeps these seconds modulo 2^32.
  const std::int64_t seconds =
      ((DaysFromCivil(year, month, day) + kNtpToUnixDays) * 24 + hour) * 3600 + minute * 60 +
      second;
  // Rounded up, so that the client's trunc(fraction * 1000 / 2^32) gives back exactly
  // the milliseconds.
  const std::uint64_t fraction =
      (static_cast<std::uint64_t>(millisecond) << 32) / 1000 + (millisecond != 0 ? 1 : 0);
  return NtpTimestamp{static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(fraction)};
}

NtpTimestamp NtpNow() {
  constexpr std::int64_t kNtpToUnixSeconds = 2'208'988'800;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // The remaining nanoseconds are below 2^30, so the shift by 32 fits in 64 bits.
  const auto rest = static_cast<std::uint64_t>(nanoseconds % 1'000'000'000);
  return {static_cast<std::uint32_t>(nanoseconds / 1'000'000'000 + kNtpToUnixSeconds),
          static_cast<std::uint32_t>((rest << 32) / 1'000'000'000)};
}

LoopbackNtpServer::LoopbackNtpServer(Script script, Ipv4Endpoint bindTo)
    : network_(platform::MakeUdpNetwork()),
      socket_(network_->OpenSocket()),
      script_(std::move(script)) {
  socket_->Bind(bindTo);
  // Read back after binding, so that port 0 yields the port the system actually chose.
  endpoint_ = socket_->LocalEndpoint();
  // Started last, once endpoint_ is known and the socket is bound.
  thread_ = std::jthread([this](std::stop_token stop) { Serve(std::move(stop)); });
}

LoopbackNtpServer::~LoopbackNtpServer() {
  thread_.request_stop();
  // An empty datagram wakes the serving thread at once; should it get lost, the thread
  // still sees the request at its next look-up.
  try {
    // The empty datagram is shorter than an NTP message, so Serve ignores it and only rechecks the
    // stop request. A std::exception from sending is dropped.
    network_->OpenSocket()->SendTo(endpoint_, {});
  } catch (const std::exception&) {
  }
  thread_.join();
}

void LoopbackNtpServer::SetScript(Script script) {
  const std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<Request> LoopbackNtpServer::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::string LoopbackNtpServer::Error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

void LoopbackNtpServer::Serve(std::stop_token stop) {
  std::vector<std::uint8_t> buffer(TIdUDPClient::kBufferSize);
  while (!stop.stop_requested()) {
    try {
      const auto received = socket_->ReceiveFrom(buffer, kStopCheckMs);
      // A time-out, the wake-up datagram, or any datagram shorter than an NTP message is skipped
      // without being recorded.
      if (!received || received->size < kNtpMessageSize) continue;

      Request request;
      DecodeNtpMessage(request.message, std::span(buffer).first(received->size));
      request.client = received->from;
      Script script;
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // The script is copied under the lock and run outside it, so SetScript may replace it
        // meanwhile without changing this answer.
        script = script_;
      }
      if (!script) continue;
      for (const Datagram& datagram : script(request)) {
        if (datagram.from) {
          const auto stranger = network_->OpenSocket();
          // This socket lives only for the one datagram.
          stranger->Bind(*datagram.from);
          stranger->SendTo(request.client, datagram.bytes);
        } else {
          socket_->SendTo(request.client, datagram.bytes);
        }
      }
    } catch (const std::exception& failure) {
      // The test sees a missing reply and can ask why; the server keeps serving.
      const std::lock_guard lock(mutex_);
      error_ = failure.what();
    }
  }
}

}  // namespace tavrel::loopback
