#pragma once
// The status window: server and status of the run in a small corner window. The run
// writes the two label texts and reads lStatus back for the log, shown or not.

#include <functional>
#include <memory>
#include <string>

namespace tavrel {

class TForm6 {
 public:
  virtual ~TForm6() = default;

  // Makes the window visible (the run does so once, unless silent).
  virtual void Show() = 0;
  virtual void SetServer(const std::string& text) = 0;  // lServer
  virtual void SetStatus(const std::string& text) = 0;  // lStatus
  // Exactly the lStatus text last set, whole.
  virtual std::string Status() const = 0;
};

// A window that is never drawn: it only holds its label texts. Silent runs and systems
// without a status window of their own use it.
class THiddenForm6 final : public TForm6 {
 public:
  void Show() override {}
  void SetServer(const std::string& text) override { server_ = text; }
  void SetStatus(const std::string& text) override { status_ = text; }
  std::string Status() const override { return status_; }
  const std::string& Server() const { return server_; }

 private:
  std::string server_;
  std::string status_;
};

}  // namespace tavrel
