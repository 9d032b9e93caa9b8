#include "run/MainFormUnit.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "run/CommandLine.h"
#include "run/Failure.h"
#include "run/RunHost.h"
#include "run/RunLog.h"
#include "run/ServerList.h"

namespace tavrel {
namespace {

constexpr int kPauseSliceMs = 100;
constexpr std::string_view kInProgress = "In progress...";
constexpr std::string_view kAdjustedOk = "Time adjusted OK";
constexpr std::string_view kAdjustError = "ERROR adjusting time";

std::string CountdownText(std::int32_t secondsLeft) {
  return "Waiting... " + std::to_string(secondsLeft) + " second(s) left.";
}

}  // namespace

TMainForm::TMainForm(RunHost& host, UdpNetwork& network, SystemClock& clock,
                     std::vector<std::string> arguments)
    : SNTP(network, clock), host_(host), clock_(clock), arguments_(std::move(arguments)) {
  SNTP.Port = kNtpPort;
  SNTP.ReceiveTimeout = TIdSNTP::kDefaultReceiveTimeoutMs;
}

void TMainForm::Timer1Timer() {
  // Nothing may escape into the event loop, and the program must end whichever step
  // failed: an exception from a step the run does not guard (the status window's
  // creation, say) is dropped like every exception that reaches the event loop.
  try {
    Run();
  } catch (...) {
  }
  host_.Terminate();
}

void TMainForm::Run() {
  const DateTime start = clock_.Now();
  if (!ParseOptions(arguments_, State, host_)) return;
  timeSeparator_ = host_.TimeSeparator();
  AppendStartEntry(LogText, start, arguments_, timeSeparator_);

  if (!LoadServerList(State, host_)) return;
  if (State.RandomOrder) ShuffleServerList(State.ServerList, host_.RandomSeed());

  State.Form6 = host_.CreateStatusWindow([this] {
    State.StopRequested = true;
    // The next exchange starts on a fresh socket; never runs inside one, as the close
    // query is only handled during pauses.
    SNTP.SetActive(false);
  });
  if (!State.Form6) throw std::runtime_error("The status window could not be created");
  if (!State.SilentMode) State.Form6->Show();

  // A silent run has nothing to count down: its pauses take no time, and counting a
  // large delay would only keep the processor busy before the first server.
  if (!State.SilentMode && State.DelayGiven && State.DelaySeconds > 0) {
    for (std::int32_t left = State.DelaySeconds; left >= 1; --left) {
      State.Form6->SetStatus(CountdownText(left));
      PauseSeconds(1);
      if (State.StopRequested) break;
    }
  }
  if (!State.StopRequested) RunAttempts();
  SaveRunLog(State.LogEnabled, LogText, host_);
}

void TMainForm::RunAttempts() {
  TForm6& form = *State.Form6;
  std::string attemptError;
  const std::size_t count = State.ServerList.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A silent run has no pauses that would handle a request to stop (a signal, a
    // log-off): it looks between attempts instead, so it ends after the current
    // exchange with its log saved.
    if (State.SilentMode) host_.ProcessMessages();
    if (State.StopRequested) break;
    const std::string& server = State.ServerList[i];
    form.SetServer(server);
    form.SetStatus(std::string(kInProgress));
    host_.TrimMemory();
    PauseSeconds(1);
    // Closed during the pause: this server is not asked and gets no entry.
    if (State.StopRequested) break;

    const std::optional<std::string> failure = FailureOf([&] {
      SNTP.Host = server;
      host_.TrimMemory();
      if (!SNTP.AdjustClock()) throw std::runtime_error("False Function Result");
      form.SetStatus(std::string(kAdjustedOk));
      attemptError.clear();
      PauseSeconds(2);
      State.StopRequested = true;
    });
    if (failure) {
      form.SetStatus(std::string(kAdjustError));
      attemptError = "  Exception: " + OneLine(*failure);
      PauseSeconds(2);
    }
    // Taken after the attempt: after a success this is already the corrected time.
    AppendAttemptEntry(LogText, clock_.Now(), server, form.Status(), attemptError, timeSeparator_);
  }
}

void TMainForm::PauseSeconds(std::uint8_t seconds) {
  // With /SILENT there is no window to keep responsive, and no reason to wait.
  if (State.SilentMode) return;
  const int slices = seconds * 10 + 1;
  for (int slice = 0; slice < slices; ++slice) {
    if (State.StopRequested) return;
    host_.Sleep(kPauseSliceMs);
    host_.ProcessMessages();
  }
}

}  // namespace tavrel
