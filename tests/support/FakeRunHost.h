#pragma once
// A run host for tests: files and the log live in maps, the status window only records,
// and every act of the run that a user would see goes into one ordered trace.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/RunHost.h"
#include "support/FakeSystemClock.h"
#include "ui/Unit6.h"

namespace tavrel::fakes {

class FakeRunHost final : public RunHost {
 public:
  // Set up by the test.
  std::map<std::string, std::string> workingDirectory;  // what ReadTextFile finds
  std::map<std::string, std::string> disk;              // what RewriteFile works on, by path
  bool rewriteFails = false;
  std::string modulePath = "C:\\Program Files\\Tavrel\\Tavrel.exe";
  std::string logFolder;  // an installed build's log folder; empty: portable
  std::string timeSeparator = ":";
  std::uint32_t seed = 1;
  FakeSystemClock* clock = nullptr;  // when set, each Sleep moves it on
  int closeWindowAtMessageCall = 0;  // n > 0: the user closes the window in the nth ProcessMessages
  std::function<void()> onProcessMessages;

  // Recorded. The trace holds "window", "show", "server <text>", "status <text>", "trim",
  // "sleep 100 x<count>" (consecutive sleeps folded into one line) and "terminate".
  std::vector<std::string> trace;
  std::vector<std::string> errorBoxes;
  std::vector<std::string> filesRead;
  std::vector<std::string> rewrittenPaths;
  int sleeps = 0;
  int messageCalls = 0;
  int seedCalls = 0;
  bool windowShown = false;
  std::string status;  // lStatus as last set
  std::function<void()> closeQuery;

  // The user closes the status window.
  void CloseWindow() {
    if (!closeQuery) throw std::logic_error("no status window to close");
    closeQuery();
  }

  void ShowErrorBox(const std::string& text) override { errorBoxes.push_back(text); }

  void ProcessMessages() override {
    ++messageCalls;
    if (messageCalls == closeWindowAtMessageCall) CloseWindow();
    if (onProcessMessages) onProcessMessages();
  }

  void Sleep(int milliseconds) override {
    ++sleeps;
    if (clock != nullptr) clock->AdvanceMilliseconds(milliseconds);
    const std::string slice = "sleep " + std::to_string(milliseconds) + " x";
    if (!trace.empty() && trace.back().starts_with(slice)) {
      const int count = std::stoi(trace.back().substr(slice.size()));
      trace.back() = slice + std::to_string(count + 1);
    } else {
      trace.push_back(slice + "1");
    }
  }

  void Terminate() override { trace.push_back("terminate"); }

  std::unique_ptr<TForm6> CreateStatusWindow(std::function<void()> onCloseQuery) override {
    trace.push_back("window");
    closeQuery = std::move(onCloseQuery);
    return std::make_unique<Form>(*this);
  }

  void TrimMemory() override { trace.push_back("trim"); }
  std::uint32_t RandomSeed() override {
    ++seedCalls;
    return seed;
  }
  std::string TimeSeparator() override { return timeSeparator; }
  std::string ModuleFilePath() override { return modulePath; }
  std::string LogFolder() override { return logFolder; }

  std::string ReadTextFile(const std::string& name) override {
    filesRead.push_back(name);
    const auto file = workingDirectory.find(name);
    if (file == workingDirectory.end()) {
      throw std::runtime_error("Cannot open file \"/data/run/" + name +
                               "\". No such file or directory");
    }
    return file->second;
  }

  void RewriteFile(const std::string& path,
                   const std::function<std::string(std::string_view existing)>& build) override {
    rewrittenPaths.push_back(path);
    if (rewriteFails)
      throw std::runtime_error("Cannot create file \"" + path + "\". Access is denied");
    const auto file = disk.find(path);
    std::string content = build(file == disk.end() ? std::string() : file->second);
    disk[path] = std::move(content);
  }

 private:
  class Form final : public TForm6 {
   public:
    explicit Form(FakeRunHost& host) : host_(host) {}
    void Show() override {
      host_.windowShown = true;
      host_.trace.push_back("show");
    }
    void SetServer(const std::string& text) override { host_.trace.push_back("server " + text); }
    void SetStatus(const std::string& text) override {
      host_.status = text;
      host_.trace.push_back("status " + text);
    }
    std::string Status() const override { return host_.status; }

   private:
    FakeRunHost& host_;
  };
};

}  // namespace tavrel::fakes
