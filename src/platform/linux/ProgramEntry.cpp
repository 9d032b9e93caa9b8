// The program entry of the Linux build: one run, started after the same short delay as
// the Windows program's timer, and exit code 0 whatever happened.

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "run/MainFormUnit.h"

int main(int argc, char** argv) {
  try {
    // The units' start-up work: the executable's version block, read once, kept to exit.
    const tavrel::ExeVersionInfoScope versionInfo(tavrel::platform::ModuleFilePath(),
                                                  tavrel::platform::SystemVersionInfoServices());
    // Linux hands the arguments over already split; they are used as they are.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto clock = tavrel::platform::MakeSystemClock();
    auto network = tavrel::platform::MakeUdpNetwork();
    auto host = tavrel::platform::MakeRunHost();
    host->Sleep(tavrel::kStartDelayMs);
    tavrel::TMainForm mainForm(*host, *network, *clock, std::move(arguments));
    mainForm.Timer1Timer();
  } catch (...) {
    // Like the application-wide handler of the Windows program: discarded, no message.
  }
  return 0;
}
