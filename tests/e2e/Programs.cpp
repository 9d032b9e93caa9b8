/*
 * Defines the helpers the end-to-end tests share: a loopback NTP server whose handler follows a
 * Mode, the two Build descriptions, and checks on the log's CR LF lines and timestamps.
 */
#include "e2e/Programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace tavrel::e2e {
using loopback::NtpNow;

ScriptedServer::ScriptedServer(const std::string& address, Mode mode)
    : server_(
          [mode](const loopback::Request& request) -> std::vector<loopback::Datagram> {
            // Silent returns no datagram, so the client gets no reply.
            if (mode == Mode::Silent) return {};
            TNTPGram reply = loopback::MakeReply(request.message, NtpNow(), NtpNow());
            // Alarm sets both leap-indicator bits of an otherwise usable reply.
            if (mode == Mode::Alarm) reply.LiVnMode |= 0xC0;
            return {{loopback::Bytes(reply), std::nullopt}};
          },
          Ipv4Endpoint{ParseLiteralIPv4(address).value(), 123}) {}

const Build kLinux{"linux", TAVREL_LINUX_EXE, {}, TAVREL_LINUX_DESKTOP_MODULE};
const Build kWindows{"win64", TAVREL_WIN64_EXE, {TAVREL_WINE64}, std::nullopt};
const std::vector<std::string> kWithoutDisplay{"/usr/bin/env", "-u", "DISPLAY", "-u",
                                               "WAYLAND_DISPLAY"};

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  // start reaches the size only when the last line ended in CR LF; with "a\r\nb", start stays at 3
  // while the size is 4.
  EXPECT_EQ(start, log.size()) << "the log must end with CR LF";
  return lines;
}

void ExpectEntry(const std::string& line, const std::string& rest) {
  static const std::regex kTimestamp(R"(^\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d $)");
  // The timestamp takes 20 characters, "YYYY.MM.DD hh:mm:ss " with its trailing space, and the
  // rest of the line must match exactly.
  ASSERT_GE(line.size(), 20u) << line;
  EXPECT_TRUE(std::regex_match(line.substr(0, 20), kTimestamp)) << line;
  EXPECT_EQ(line.substr(20), rest);
}

}  // namespace tavrel::e2e
