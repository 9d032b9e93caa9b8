#pragma once
// Socket failures, reported on every system with the Windows Sockets codes and texts so
// that a log reads the same everywhere.

#include <stdexcept>
#include <string>

namespace tavrel {

// The code's text ("Host not found." for 11001); empty for a code outside the table.
std::string SocketErrorText(int code);

// "Socket Error # <code>\r\n<text>".
class SocketError : public std::runtime_error {
 public:
  explicit SocketError(int code);
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

// Windows Sockets codes the platform layers map their own errors onto.
namespace wsa {
inline constexpr int kInterrupted = 10004;          // WSAEINTR
inline constexpr int kBadFile = 10009;              // WSAEBADF
inline constexpr int kAccess = 10013;               // WSAEACCES
inline constexpr int kFault = 10014;                // WSAEFAULT
inline constexpr int kInvalid = 10022;              // WSAEINVAL
inline constexpr int kTooManyFiles = 10024;         // WSAEMFILE
inline constexpr int kWouldBlock = 10035;           // WSAEWOULDBLOCK
inline constexpr int kNotSocket = 10038;            // WSAENOTSOCK
inline constexpr int kMessageSize = 10040;          // WSAEMSGSIZE
inline constexpr int kAddressFamily = 10047;        // WSAEAFNOSUPPORT
inline constexpr int kAddressInUse = 10048;         // WSAEADDRINUSE
inline constexpr int kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int kNetworkDown = 10050;          // WSAENETDOWN
inline constexpr int kNetworkUnreachable = 10051;   // WSAENETUNREACH
inline constexpr int kConnectionReset = 10054;      // WSAECONNRESET
inline constexpr int kNoBuffers = 10055;            // WSAENOBUFS
inline constexpr int kNotConnected = 10057;         // WSAENOTCONN
inline constexpr int kTimedOut = 10060;             // WSAETIMEDOUT
inline constexpr int kConnectionRefused = 10061;    // WSAECONNREFUSED
inline constexpr int kHostUnreachable = 10065;      // WSAEHOSTUNREACH
inline constexpr int kHostNotFound = 11001;         // WSAHOST_NOT_FOUND
inline constexpr int kTryAgain = 11002;             // WSATRY_AGAIN
inline constexpr int kNoRecovery = 11003;           // WSANO_RECOVERY
inline constexpr int kNoData = 11004;               // WSANO_DATA
}  // namespace wsa

}  // namespace tavrel
