#pragma once
// The two requests every Linux program answers without doing its job: "--help" and
// "--version". Each counts only as the whole command line; with any other word beside
// it, it is an ignored word like every other (and the run goes on as usual). The version
// comes from ExeVersionInfo, which the program entry makes first.

#include <optional>
#include <string>
#include <vector>

namespace tavrel {
class RunHost;
}

namespace tavrel::platform {

// The text to print for a command line that is exactly "--help" or "--version"; nothing
// for every other command line. Reads no file, touches no clock and writes no log.
std::optional<std::string> AnswerInformationRequest(const std::vector<std::string>& arguments,
                                                    RunHost& host);

}  // namespace tavrel::platform
