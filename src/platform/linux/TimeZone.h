#pragma once
// The local zone's offset from UTC, as the C library's zone rules give it.

#include <ctime>

namespace tavrel::platform {

// The bias in days at the instant t: UTC = local + bias, so positive west of Greenwich
// (Berlin in winter: -60/1440). Daylight saving time is included when it is in force
// at t. Throws std::runtime_error with the system's text when the zone cannot be read.
double UtcBiasDaysAt(std::time_t t);

// The bias now, with the zone rules read anew (TZ or /etc/localtime may have changed).
double CurrentUtcBiasDays();

}  // namespace tavrel::platform
