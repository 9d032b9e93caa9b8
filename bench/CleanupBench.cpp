// Times the server-list clean-up on large lists: one third entries with blanks around
// them, one third comments, one third blank lines, shuffled together. Prints the median
// of five runs per size. No clock is set and no network is used.
//
//   build/linux/bench/cleanup_bench [lines...]     (default: 10000 100000 1000000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/ServerList.h"

namespace {

tavrel::StringList MakeList(std::size_t lines) {
  tavrel::StringList list;
  list.reserve(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    switch ((i * 7) % 3) {
      case 0:
        list.push_back("  ntp" + std::to_string(i) + ".example.org\t");
        break;
      case 1:
        list.push_back("; comment " + std::to_string(i));
        break;
      default:
        list.push_back(" \t ");
        break;
    }
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10'000, 100'000, 1'000'000};
  for (const std::size_t size : sizes) {
    std::vector<double> times;
    std::size_t kept = 0;
    for (int run = 0; run < 5; ++run) {
      tavrel::StringList list = MakeList(size);
      const auto start = std::chrono::steady_clock::now();
      list = tavrel::CleanServerList(std::move(list));
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      kept = list.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("%8zu lines: %10.2f ms (median of 5), %zu entries kept\n", size, times[2], kept);
  }
  return 0;
}
