// The server list: "servers.txt" is the fuzz input, read through a fake host by
// LoadServerList. The list it gives is compared with the rules' reading of the file
// (written apart from the program's own code), and the string list's load, save and the
// shuffle are checked on the same lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "run/MainFormUnit.h"
#include "run/ServerList.h"
#include "run/StringList.h"
#include "support/FakeRunHost.h"

namespace tavrel::fuzz {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Every line trimmed of bytes 0x00 to 0x20 at both ends; empty lines and lines that then
// begin with ";" dropped; the rest in file order.
std::vector<std::string> ReferenceServers(std::string_view file) {
  std::vector<std::string> servers;
  for (const std::string& line : ReferenceLines(file)) {
    std::size_t first = 0;
    std::size_t last = line.size();
    while (first < last && IsBlank(line[first])) ++first;
    while (last > first && IsBlank(line[last - 1])) --last;
    const std::string entry = line.substr(first, last - first);
    if (!entry.empty() && entry[0] != ';') servers.push_back(entry);
  }
  return servers;
}

void CheckLoadServerList(std::string_view file) {
  fakes::FakeRunHost host;
  host.workingDirectory["servers.txt"] = std::string(file);
  RunState state;
  const bool loaded = LoadServerList(state, host);

  const std::vector<std::string> expected = ReferenceServers(file);
  Require(state.ServerList == expected, "LoadServerList gives the entries the rules give");
  Require(loaded == !expected.empty(), "the load succeeds exactly when an entry remains");
  Require(
      host.errorBoxes == (loaded ? std::vector<std::string>{}
                                 : std::vector<std::string>{"Empty server list in servers.txt"}),
      "an empty list shows its one error box, a good one none");
  for (const std::string& entry : state.ServerList) {
    Require(!entry.empty() && !IsBlank(entry.front()) && !IsBlank(entry.back()),
            "an entry is not empty and has no blank at either end");
    Require(entry.front() != ';', "no entry is a comment");
    Require(entry.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
            "no entry holds a line break or a zero byte");
  }
  // Cleaning what is clean already changes nothing.
  Require(CleanServerList(state.ServerList) == state.ServerList, "the clean-up is idempotent");
}

void CheckStringList(std::string_view text) {
  const StringList lines = LoadStringList(text);
  Require(lines == ReferenceLines(text), "LoadStringList splits lines as the rules say");
  // Saved with CR LF and loaded again, the lines are the same.
  const std::string saved = SaveStringList(lines);
  Require(LoadStringList(saved) == lines, "saving then loading gives the same lines");
  Require(SaveStringList(LoadStringList(saved)) == saved, "a saved list saves to the same bytes");
}

void CheckShuffle(std::string_view file, std::uint32_t seed) {
  StringList servers = CleanServerList(LoadStringList(file));
  StringList shuffled = servers;
  ShuffleServerList(shuffled, seed);
  StringList again = servers;
  ShuffleServerList(again, seed);
  Require(again == shuffled, "one seed gives one order");
  std::sort(servers.begin(), servers.end());
  std::sort(shuffled.begin(), shuffled.end());
  Require(shuffled == servers, "the shuffle keeps every entry as often as before");
}

}  // namespace
}  // namespace tavrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrel::fuzz;
  const std::string_view file = AsText(data, size);
  CheckLoadServerList(file);
  CheckStringList(file);
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) seed = seed << 8 | data[i];
  CheckShuffle(file, seed);
  return 0;
}
