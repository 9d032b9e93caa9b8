/*
 * Answers a command line that is exactly "--help" or "--version" with the text to print, and gives
 * nullopt for every other one so the run goes on. The version text comes from ExeVersionInfo. The
 * help text builds the server list's full path from the current working directory. It takes the
 * log's path from RunLogPath and falls back to words when either of these cannot be found.
 */
#include "platform/linux/InformationRequest.h"

#include <unistd.h>

#include <cstdlib>

#include "run/RunLog.h"
#include "version/VersionInfoUnit.h"

namespace tavrel::platform {
namespace {

std::string CurrentFolder() {
  // getcwd with a null buffer allocates what the path needs.
  char* path = ::getcwd(nullptr, 0);
  // When getcwd fails, the help names the folder in words instead of giving a path.
  if (path == nullptr) return "the current working directory";
  std::string folder(path);
  ::free(path);
  return folder;
}

std::string LogPathText(RunHost& host) {
  // Any exception from RunLogPath is swallowed here, so the help is still printed, with the log's
  // place described instead of named.
  try {
    return RunLogPath(host);
  } catch (...) {
    return "next to the executable, named after it with the extension .log";
  }
}

}  // namespace

std::optional<std::string> AnswerInformationRequest(const std::vector<std::string>& arguments,
                                                    RunHost& host) {
  // Only a single argument counts: "--help --version" or "--help x" gives nullopt, and those words
  // are ignored like any others.
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--version") {
    // The same version block the status window shows ("1.0.2 (Build 21)").
    const std::string version = ExeVersionInfo ? ExeVersionInfo->FileVersionText() : "";
    return "tavrel " + version + "\n";
  }
  if (arguments[0] != "--help") return std::nullopt;
  std::string folder = CurrentFolder();
  // Adds a separator before the file name: "/home/u" gives "/home/u/servers.txt", while the root
  // stays "/" so the path is not "//servers.txt".
  if (folder != "/") folder += "/";
  return "Usage: tavrel [/SILENT] [/NOLOG] [/RANDOM] [/DELAY:n]\n"
         "       tavrel --help | --version\n"
         "\n"
         "Sets the clock once from the first time server in servers.txt that gives a\n"
         "usable answer (SNTP, UDP port 123), logs the run and exits with status 0.\n"
         "\n"
         "  /SILENT    no status window and no pauses\n"
         "  /NOLOG     write nothing to the log\n"
         "  /RANDOM    ask the servers in a random order\n"
         "  /DELAY:n   wait n seconds before the first server (not with /SILENT)\n"
         "Switches are case-insensitive; other words are ignored (and logged).\n"
         "\n"
         "Server list: servers.txt in the current working directory (" +
         folder + "servers.txt)\n" + "Log:         " + LogPathText(host) + "\n" +
         "Setting the clock needs CAP_SYS_TIME; without it each attempt is logged as\n"
         "\"ERROR adjusting time\". See tavrel(1).\n";
}

}  // namespace tavrel::platform
