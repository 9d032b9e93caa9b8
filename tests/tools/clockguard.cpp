// clockguard: runs a command with every clock-setting system call of the kernel
// answered by a seccomp filter, so nothing it starts (tests, the program, Wine, test
// peers) can move this machine's clock. The filter is inherited by every child.
//
//   clockguard --ok    COMMAND...  the calls return success and have no effect
//   clockguard --eperm COMMAND...  the calls fail with EPERM (a refused clock write)

#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kClockCalls[] = {
    "clock_settime", "clock_settime64", "settimeofday",    "stime",
    "adjtimex",      "clock_adjtime",   "clock_adjtime64",
};

int Usage() {
  std::fputs("usage: clockguard --ok|--eperm COMMAND [ARG...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  int errnoValue = 0;
  if (mode == "--eperm") {
    errnoValue = EPERM;
  } else if (mode != "--ok") {
    return Usage();
  }

  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) {
    std::fputs("clockguard: seccomp_init failed\n", stderr);
    return 125;
  }
  // Cover the other ABIs of this machine too, so no 32-bit entry point slips through.
  seccomp_arch_add(filter, SCMP_ARCH_X86);
  seccomp_arch_add(filter, SCMP_ARCH_X32);

  for (const char* name : kClockCalls) {
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR) continue;  // not a call of any ABI here
    const int rc =
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(errnoValue)), number, 0);
    if (rc != 0 && rc != -EDOM) {
      std::fprintf(stderr, "clockguard: cannot filter %s: %s\n", name, std::strerror(-rc));
      seccomp_release(filter);
      return 125;
    }
  }
  // Without no_new_privs when the guard may do so (root): a set-id program or one with
  // file capabilities then gains its rights under the guard as it would outside, so the
  // tests can run the program as a caller with fewer rights. The filter binds such a
  // program all the same: it is inherited across every exec.
  int loaded = -EPERM;
  if (geteuid() == 0 && seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0) {
    loaded = seccomp_load(filter);
  }
  if (loaded != 0) {
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1);
    loaded = seccomp_load(filter);
  }
  seccomp_release(filter);
  if (loaded != 0) {
    std::fprintf(stderr, "clockguard: seccomp_load failed: %s\n", std::strerror(-loaded));
    return 125;
  }

  execvp(argv[2], argv + 2);
  std::fprintf(stderr, "clockguard: cannot run %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
