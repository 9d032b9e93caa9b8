#include "run/ServerList.h"

#include <optional>
#include <random>
#include <string>
#include <utility>

#include "run/Failure.h"
#include "run/MainFormUnit.h"
#include "run/RunHost.h"

namespace tavrel {
namespace {

// A whole number from 0 to n - 1, each equally likely: draws that fall into the
// incomplete last block of n values are thrown away instead of folded onto the low ones.
std::size_t DrawBelow(std::mt19937& generator, std::uint32_t n) {
  const std::uint64_t range = std::uint64_t{1} << 32;
  const std::uint64_t limit = range - range % n;
  for (;;) {
    const std::uint64_t value = generator();
    if (value < limit) return static_cast<std::size_t>(value % n);
  }
}

}  // namespace

StringList CleanServerList(StringList lines) {
  // One pass that moves each kept line to its place: erasing lines one at a time would
  // move every later line each time, which takes minutes for a large list.
  std::size_t kept = 0;
  for (std::string& line : lines) {
    std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';') continue;
    lines[kept++] = std::move(trimmed);
  }
  lines.resize(kept);
  return lines;
}

bool LoadServerList(RunState& state, RunHost& host) {
  state.ServerList.clear();
  const std::optional<std::string> failure =
      FailureOf([&] { state.ServerList = LoadStringList(host.ReadTextFile(kServerListFileName)); });
  if (failure) {
    host.ShowErrorBox("Error loading time server list from servers.txt!\r\n" + *failure);
    return false;
  }
  state.ServerList = CleanServerList(std::move(state.ServerList));
  if (state.ServerList.empty()) {
    host.ShowErrorBox("Empty server list in servers.txt");
    return false;
  }
  return true;
}

void ShuffleServerList(StringList& list, std::uint32_t seed) {
  if (list.empty()) return;
  // The standard fixes mt19937's output exactly, so a seed gives the same order in every
  // build of the program.
  std::mt19937 generator(seed);
  const auto count = static_cast<std::uint32_t>(list.size());
  const std::uint64_t exchanges = std::uint64_t{count} * 5 + 1;
  for (std::uint64_t i = 0; i < exchanges; ++i) {
    const std::size_t a = DrawBelow(generator, count);
    const std::size_t b = DrawBelow(generator, count);
    if (a != b) std::swap(list[a], list[b]);
  }
}

}  // namespace tavrel
