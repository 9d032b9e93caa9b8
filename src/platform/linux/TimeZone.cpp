#include "platform/linux/TimeZone.h"

#include <time.h>

#include <cerrno>
#include <stdexcept>

#include "platform/linux/Descriptor.h"

namespace tavrel::platform {

double UtcBiasDaysAt(std::time_t t) {
  std::tm local{};
  errno = 0;
  if (::localtime_r(&t, &local) == nullptr) {
    throw std::runtime_error(ErrnoText(errno != 0 ? errno : EOVERFLOW));
  }
  // tm_gmtoff is seconds east of UTC; the bias counts minutes the other way round, like
  // the Windows zone bias, so both builds convert with the same value.
  const double biasMinutes = -static_cast<double>(local.tm_gmtoff) / 60.0;
  return biasMinutes / 1440.0;
}

double CurrentUtcBiasDays() {
  // localtime_r need not look at TZ again; tzset does, and glibc also notices a
  // replaced /etc/localtime there.
  ::tzset();
  return UtcBiasDaysAt(std::time(nullptr));
}

}  // namespace tavrel::platform
