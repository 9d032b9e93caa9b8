#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/MainFormUnit.h"
#include "run/ServerList.h"
#include "support/FakeRunHost.h"

namespace tavrel {
namespace {

using namespace std::string_literals;
using Texts = std::vector<std::string>;

struct LoadCase {
  std::optional<std::string> file;  // nothing: there is no servers.txt
  StringList servers;
  std::string errorBox = {};
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.file); }

class LoadServerListTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadServerListTest, CleansTheFileOrShowsOneBox) {
  const LoadCase& c = GetParam();
  fakes::FakeRunHost host;
  if (c.file) host.workingDirectory["servers.txt"] = *c.file;
  RunState state;
  state.ServerList = {"left over"};
  EXPECT_EQ(LoadServerList(state, host), c.errorBox.empty());
  EXPECT_EQ(state.ServerList, c.servers);
  EXPECT_EQ(host.errorBoxes, c.errorBox.empty() ? Texts{} : Texts{c.errorBox});
  EXPECT_EQ(host.filesRead, Texts{"servers.txt"});
}

const std::string kEmptyList = "Empty server list in servers.txt";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadServerListTest,
    ::testing::Values(
        LoadCase{"pool.example", {"pool.example"}},
        // Blanks around a name go, blank lines and ";" comments are dropped, a ";" later
        // in a line and a leading "#" are part of the entry.
        LoadCase{"  a.example \t\r\n\r\n;comment\r\n \t ;also a comment\r\n#hash\r\nb ; c\r\n",
                 {"a.example", "#hash", "b ; c"}},
        LoadCase{"\x01x.example\x1F\r\n\x80y\xFF\r\n", {"x.example", "\x80y\xFF"}},
        LoadCase{"same\r\nsame\r\n", {"same", "same"}},
        // CR LF, CR and LF breaks give the same list; the last line needs none.
        LoadCase{"a\rb\nc\r\nd", {"a", "b", "c", "d"}}, LoadCase{"a\nb\n", {"a", "b"}},
        // A zero byte ends the list.
        LoadCase{"a\r\nb\0c\r\nd"s, {"a", "b"}},
        // A UTF-8 byte-order mark is kept, which makes a comment on the first line an entry.
        LoadCase{"\xEF\xBB\xBF;x\r\n;y\r\n", {"\xEF\xBB\xBF;x"}}, LoadCase{"", {}, kEmptyList},
        LoadCase{" \t\r\n;only\r\n\r\n   ;comments\n\x01", {}, kEmptyList},
        LoadCase{"\0a"s, {}, kEmptyList},
        LoadCase{std::nullopt,
                 {},
                 "Error loading time server list from servers.txt!\r\nCannot open file "
                 "\"/data/run/servers.txt\". No such file or directory"}));

TEST(CleanServerList, WorksFromTheLastLineDownAndKeepsTheOrder) {
  EXPECT_EQ(CleanServerList({";", " x ", "", " ", "y", ";z", "x"}), (StringList{"x", "y", "x"}));
  EXPECT_EQ(CleanServerList({}), StringList{});
}

StringList Shuffled(StringList list, std::uint32_t seed) {
  ShuffleServerList(list, seed);
  return list;
}

TEST(ShuffleServerList, KeepsTheEntriesAndIsTheSameForTheSameSeed) {
  const StringList servers = {"a", "b", "b", "c", "d", "e"};
  for (std::uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
    const StringList once = Shuffled(servers, seed);
    EXPECT_EQ(Shuffled(servers, seed), once);
    EXPECT_TRUE(std::is_permutation(once.begin(), once.end(), servers.begin(), servers.end()));
  }
  // Every build draws the same order from a seed (the standard fixes the generator's output).
  EXPECT_EQ(Shuffled({"a", "b", "c", "d"}, 20090307), (StringList{"a", "d", "c", "b"}));
}

TEST(ShuffleServerList, LeavesOneEntryAloneAndLetsEveryEntryReachEveryPlace) {
  EXPECT_EQ(Shuffled({"only"}, 5), StringList{"only"});

  std::set<StringList> pairOrders;
  std::set<std::pair<std::string, std::size_t>> placesReached;
  const StringList four = {"a", "b", "c", "d"};
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    pairOrders.insert(Shuffled({"a", "b"}, seed));
    const StringList order = Shuffled(four, seed);
    for (std::size_t place = 0; place < order.size(); ++place) {
      placesReached.insert({order[place], place});
    }
  }
  EXPECT_EQ(pairOrders, (std::set<StringList>{{"a", "b"}, {"b", "a"}}));
  EXPECT_EQ(placesReached.size(), four.size() * four.size());
}

}  // namespace
}  // namespace tavrel
