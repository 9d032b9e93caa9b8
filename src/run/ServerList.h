#pragma once
// The server list: "servers.txt" of the current working directory, cleaned of blanks and
// ";" comments, optionally shuffled.

#include <cstdint>

#include "run/StringList.h"

namespace tavrel {

class RunHost;
struct RunState;

inline constexpr const char* kServerListFileName = "servers.txt";

// Each line trimmed; blank lines and lines starting with ";" dropped; order kept.
StringList CleanServerList(StringList lines);

// Loads and cleans "servers.txt" into state.ServerList. On failure it shows its error box
// and returns false.
bool LoadServerList(RunState& state, RunHost& host);

// N x 5 + 1 exchanges of two positions drawn uniformly from a generator seeded with seed.
void ShuffleServerList(StringList& list, std::uint32_t seed);

}  // namespace tavrel
