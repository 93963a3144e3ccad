// Clocks, in seconds with fraction. Expiry times and cache ages use the
// monotonic clock; only what is shown as a date uses the wall clock.
#pragma once

#include <ctime>

namespace plataforma {

double monotonico();                // unaffected by changes of the system time
double agora();                     // Unix time
std::tm utc(double segundos_unix);  // broken down, in UTC

}  // namespace plataforma
