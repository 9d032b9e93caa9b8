// nxdomain_dns: a name server for test sandboxes that knows no name at all. It answers
// every query on 127.0.0.1:53 (UDP) with NXDOMAIN, so a lookup of a missing host fails the
// way it does on a real network, without a single packet leaving the machine.
//
//   nxdomain_dns [PORT]   serves until it is killed

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHeaderSize = 12;

// Length of header plus the first question (name labels, type, class), or 0 if malformed.
std::size_t QuestionEnd(const std::uint8_t* packet, std::size_t size) {
  std::size_t at = kHeaderSize;
  while (at < size && packet[at] != 0) {
    if ((packet[at] & 0xC0) != 0) return 0;  // no compression in a question we accept
    at += 1 + packet[at];
  }
  at += 1 + 4;
  return at <= size ? at : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 53;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    std::perror("nxdomain_dns: socket");
    return 1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::perror("nxdomain_dns: bind");
    return 1;
  }

  std::uint8_t packet[512];
  for (;;) {
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    const ssize_t size =
        recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    if (size < static_cast<ssize_t>(kHeaderSize)) continue;
    const std::size_t answerSize = QuestionEnd(packet, static_cast<std::size_t>(size));
    if (answerSize == 0) continue;
    // Same id and one question; QR set, opcode and RD kept, RA set, RCODE 3 (no such
    // name); no records of any section.
    packet[2] = static_cast<std::uint8_t>(0x80 | (packet[2] & 0x79));
    packet[3] = 0x83;
    packet[4] = 0;
    packet[5] = 1;
    std::memset(packet + 6, 0, 6);
    sendto(fd, packet, answerSize, 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
  }
}
