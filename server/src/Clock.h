#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrune
{

/** Milliseconds since 1970. The server reads time only through one of these,
    so that tests can move it forward instead of sleeping. */
using Clock = std::function<std::int64_t ()>;

inline std::int64_t systemMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

inline Clock systemClock()
{
    return [] { return systemMillis(); };
}

constexpr std::int64_t minuteMs = 60 * 1000;
constexpr std::int64_t dayMs = 24 * 60 * minuteMs;

} // namespace kestrune
