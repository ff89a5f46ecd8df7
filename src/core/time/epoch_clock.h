#pragma once
// Wall-clock time since the Unix epoch, for the time stamps in generated ids.
#include <chrono>
#include <cstdint>

inline std::int64_t epochMillisecondsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

inline std::int64_t epochMicrosecondsNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
