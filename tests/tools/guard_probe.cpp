// guard_probe: proves the clock guard without ever offering the kernel a real time.
// Every call it makes carries a value the kernel rejects (tv_nsec of two seconds, a
// tv_usec of two seconds), so without the guard each fails with EINVAL and with it each
// gives what the guard's mode says. The calls go straight to the kernel: the C library
// would reject the values itself and the filter would never be asked.
//
//   guard_probe ok      all calls return 0        (under clockguard --ok)
//   guard_probe eperm   all calls fail with EPERM (under clockguard --eperm)
//   guard_probe einval  all calls fail with EINVAL (no guard: the kernel's own answer)

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: guard_probe ok|eperm|einval\n", stderr);
    return 2;
  }
  const std::string_view expect = argv[1];
  const int expectedErrno = expect == "ok" ? 0 : expect == "eperm" ? EPERM : EINVAL;

  const timespec invalidSpec{1, 2'000'000'000};  // tv_nsec out of range: always EINVAL
  const timeval invalidVal{1, 2'000'000};        // tv_usec out of range: always EINVAL

  struct Probe {
    const char* name;
    int result;
    int error;
  };
  errno = 0;
  const int r1 = static_cast<int>(syscall(SYS_clock_settime, CLOCK_REALTIME, &invalidSpec));
  const Probe p1{"clock_settime", r1, r1 == 0 ? 0 : errno};
  errno = 0;
  const int r2 = static_cast<int>(syscall(SYS_settimeofday, &invalidVal, nullptr));
  const Probe p2{"settimeofday", r2, r2 == 0 ? 0 : errno};

  int failures = 0;
  for (const Probe& p : {p1, p2}) {
    const bool good =
        expectedErrno == 0 ? p.result == 0 : (p.result == -1 && p.error == expectedErrno);
    std::printf("%s: result %d errno %d (%s) -> %s\n", p.name, p.result, p.error,
                p.error ? std::strerror(p.error) : "none", good ? "as expected" : "UNEXPECTED");
    failures += good ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}
