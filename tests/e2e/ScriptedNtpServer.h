#pragma once
// An NTP server on a loopback address, port 123, that answers as a test tells it to:
// with the real time now, with the alarm leap indicator, or not at all.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace tavrel::e2e {

class ScriptedNtpServer {
 public:
  enum class Mode { Usable, Alarm, Silent };

  ScriptedNtpServer(const std::string& address, Mode mode);
  ~ScriptedNtpServer();
  ScriptedNtpServer(const ScriptedNtpServer&) = delete;
  ScriptedNtpServer& operator=(const ScriptedNtpServer&) = delete;

  int Requests() const { return requests_.load(); }

 private:
  void Serve();

  int fd_ = -1;
  Mode mode_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace tavrel::e2e
