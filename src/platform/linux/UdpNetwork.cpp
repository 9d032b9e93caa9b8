// The system's IPv4 UDP stack through BSD sockets. Errors are reported with the Windows
// Sockets codes, so a run log reads the same on both systems.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "platform/Platform.h"
#include "platform/UniqueHandle.h"
#include "platform/linux/Descriptor.h"
#include "sntp/SocketError.h"

namespace tavrel::platform {
namespace {

// errno values and the Windows Sockets codes that mean the same.
constexpr std::pair<int, int> kErrnoToWsa[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},         {ENOMEM, 10055},
    {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {ELOOP, 10062},        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},
};

// An errno outside the table keeps its number in the Windows Sockets range (with an
// empty text), so the log still tells one failure from another.
int WsaCodeFromErrno(int error) {
  // A linear search where the first match wins; ENOMEM and ENOBUFS share 10055, and EACCES and
  // EPERM share 10013.
  for (const auto& [posix, wsa] : kErrnoToWsa) {
    if (posix == error) return wsa;
  }
  // An unmapped errno of 5 becomes 10005.
  return 10000 + error;
}

// Reads errno when it throws, so it must be called straight after the failing call, before
// anything else can change errno.
[[noreturn]] void ThrowLastSocketError() { throw SocketError(WsaCodeFromErrno(errno)); }

// getaddrinfo's results, as the Windows resolver reports them.
int WsaCodeFromResolverError(int error, int savedErrno) {
  // EAI_SYSTEM puts the real cause in errno, which is why the caller saves errno at once; codes
  // not listed count as no recovery.
  switch (error) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      return wsa::kHostNotFound;
    case EAI_AGAIN:
      return wsa::kTryAgain;
    case EAI_FAIL:
      return wsa::kNoRecovery;
    case EAI_MEMORY:
      return wsa::kNoBuffers;
    case EAI_FAMILY:
      return wsa::kAddressFamily;
    case EAI_SOCKTYPE:
      return 10044;  // WSAESOCKTNOSUPPORT
    case EAI_SYSTEM:
      return WsaCodeFromErrno(savedErrno);
    default:
      return wsa::kNoRecovery;
  }
}

// Lets UniqueHandle free a getaddrinfo list with freeaddrinfo; a null pointer stands for no list.
struct AddrInfoTraits {
  using Type = addrinfo*;
  static addrinfo* Invalid() noexcept { return nullptr; }
  static void Close(addrinfo* list) noexcept { ::freeaddrinfo(list); }
};

// Ipv4Endpoint holds the address and port in host order; htonl and htons give the network order
// the socket calls need.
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

class PosixUdpEndpoint final : public UdpEndpoint {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of any program started by exec; a failed socket call is
  // thrown as a SocketError with the mapped errno.
  PosixUdpEndpoint() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (!fd_) ThrowLastSocketError();
  }

  void SendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data) override {
    const sockaddr_in address = ToSockaddr(to);
    ssize_t sent = -1;
    // Retried only on EINTR. EMSGSIZE gets its own message, and every other errno is thrown as a
    // socket error.
    do {
      sent = ::sendto(fd_.get(), data.data(), data.size(), 0,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      if (errno == EMSGSIZE) throw std::runtime_error("Package Size Too Big.");
      ThrowLastSocketError();
    }
    // A datagram send that reports fewer bytes than asked is treated as a failure.
    if (static_cast<std::size_t>(sent) != data.size()) {
      throw std::runtime_error("Not all bytes sent.");
    }
  }

  std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer, int timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    // A timeoutMs of zero or less means no limit: poll is given -1 and waits until a datagram
    // arrives.
    const bool limited = timeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int waitMs = -1;
      if (limited) {
        // Rounds the time left up, so 0.4 ms left becomes a 1 ms wait instead of 0, which would
        // end the wait early as a time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        waitMs = static_cast<int>(left.count());
      }
      pollfd readable{fd_.get(), POLLIN, 0};
      const int ready = ::poll(&readable, 1, waitMs);
      if (ready < 0) {
        if (errno == EINTR) continue;  // a signal is no time-out: wait for what is left
        ThrowLastSocketError();
      }
      // poll returned 0: the wait ran out with nothing readable.
      if (ready == 0) return std::nullopt;

      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      // MSG_TRUNC makes the call report the datagram's real length, so an oversized
      // one is marked and not taken for a whole one.
      const ssize_t size =
          ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (size < 0) {
        // MSG_DONTWAIT keeps recvfrom from blocking when nothing can be read after all; the loop
        // goes back to poll with the time that is left.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        ThrowLastSocketError();
      }
      // With MSG_TRUNC, size is the datagram's full length: 1200 bytes into a 512-byte buffer
      // gives size 1200, truncated true and a reported length of 512.
      const bool truncated = static_cast<std::size_t>(size) > buffer.size();
      return Received{truncated ? buffer.size() : static_cast<std::size_t>(size),
                      FromSockaddr(from), truncated};
    }
  }

  // Each one-byte recv with MSG_TRUNC drops a whole queued datagram. It stops at the first error
  // or after kMaxDiscarded rounds; an interrupted call also uses up a round.
  void DiscardQueued() override {
    std::uint8_t byte = 0;
    for (int i = 0; i < kMaxDiscarded; ++i) {
      const ssize_t size = ::recv(fd_.get(), &byte, sizeof byte, MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0) return;  // nothing left (EAGAIN), or an error the next receive reports
    }
  }

  void Bind(Ipv4Endpoint local) override {
    const sockaddr_in address = ToSockaddr(local);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ThrowLastSocketError();
    }
  }

  // After a bind to port 0 or a first send, this gives the port the system chose.
  Ipv4Endpoint LocalEndpoint() const override {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ThrowLastSocketError();
    }
    return FromSockaddr(address);
  }

 private:
  UniqueDescriptor fd_;
};

class PosixUdpNetwork final : public UdpNetwork {
 public:
  // The hints allow only IPv4 datagram addresses. The first IPv4 entry long enough for a
  // sockaddr_in gives the address, in host order.
  std::uint32_t ResolveIPv4(const std::string& host) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    // errno is saved straight after getaddrinfo, before anything else can change it, for the
    // EAI_SYSTEM case.
    const int savedErrno = errno;
    // Frees the list on every path, the throws included.
    const UniqueHandle<AddrInfoTraits> owner(list);
    if (rc != 0) throw SocketError(WsaCodeFromResolverError(rc, savedErrno));
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
        return FromSockaddr(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr)).address;
      }
    }
    // A list with no usable IPv4 entry is reported as host not found.
    throw SocketError(wsa::kHostNotFound);
  }

  std::unique_ptr<UdpEndpoint> OpenSocket() override {
    return std::make_unique<PosixUdpEndpoint>();
  }

  // getrandom with flags 0 waits until the system's generator is ready and is retried on EINTR; a
  // short read fails with the EIO text.
  std::uint32_t RandomBits() override {
    std::uint32_t bits = 0;
    ssize_t got = -1;
    do {
      got = ::getrandom(&bits, sizeof bits, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bits)) {
      throw std::runtime_error("Cannot read the system's random generator. " +
                               ErrnoText(got < 0 ? errno : EIO));
    }
    return bits;
  }
};

}  // namespace

// Each call gives a new network object, which holds no state of its own.
std::unique_ptr<UdpNetwork> MakeUdpNetwork() { return std::make_unique<PosixUdpNetwork>(); }

}  // namespace tavrel::platform
