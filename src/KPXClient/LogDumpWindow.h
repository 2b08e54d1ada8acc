#pragma once

#include <atomic>
#include <cstdint>

#include "framework/LogManager.h"
#include "framework/TimeSource.h"
#include "framework/logmask_t.h"

namespace PLUV {

// The time of day during which message traces are written: from the start
// second of the day for the duration in seconds (by default the whole day).
// The operator changes it through the control console; any thread may read.
class LogDumpWindow {
public:
    static void set(std::uint32_t start_second, std::uint32_t duration_seconds) {
        s_start.store(start_second);
        s_duration.store(duration_seconds);
    }
    static std::uint32_t start() { return s_start.load(); }
    static std::uint32_t duration() { return s_duration.load(); }

    // True when the local second of the day at the clock's wall time lies in
    // the window (a window may run past midnight).
    static bool contains(const ONX::TimeSource& clock);

private:
    static std::atomic<std::uint32_t> s_start;
    static std::atomic<std::uint32_t> s_duration;
};

// True when the manager's filter passes the mask and now lies in the
// LogDumpWindow: the gate of the sessions' message traces.
bool log_dump_enabled(const ONX::LogManager* manager, const ONX::logmask_t& mask,
                      const ONX::TimeSource& clock = ONX::TimeSource::system());

}  // namespace PLUV
