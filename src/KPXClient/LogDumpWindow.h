#pragma once

#include <atomic>
#include <cstdint>

#include "framework/LogManager.h"
#include "framework/TimeSource.h"
#include "framework/logmask_t.h"

namespace PLUV {

// The time of day during which message traces and other mask-selected dumps
// are written: from the start second of the day for the duration in seconds,
// both ends included (by default the whole day). The window ends at midnight
// at the latest: the time of day starts again at 0 and a window never runs
// on into the next day. The operator changes it through the control console
// ("LM"), the only writer; any thread may read. Each value is read and written
// whole; start and duration are not updated as a pair.
class LogDumpWindow {
public:
    static constexpr std::uint32_t kDefaultStart = 0;
    static constexpr std::uint32_t kDefaultDuration = 86400;

    static void set(std::uint32_t start_second, std::uint32_t duration_seconds) {
        set_start(start_second);
        set_duration(duration_seconds);
    }
    static void set_start(std::uint32_t start_second) { s_start.store(start_second); }
    static void set_duration(std::uint32_t duration_seconds) { s_duration.store(duration_seconds); }
    static std::uint32_t start() { return s_start.load(); }
    static std::uint32_t duration() { return s_duration.load(); }

    // The bit number last given to the console's "LM" (shown by "LM" alone).
    static std::int32_t current_bit() { return s_current_bit.load(); }
    static void set_current_bit(std::int32_t bit) { s_current_bit.store(bit); }

    // Back to the values the process starts with.
    static void reset();

    // True when the local second of the day at the clock's wall time lies in
    // the window.
    static bool contains(const ONX::TimeSource& clock);
    // The same for a given second of the day (0 to 86399).
    static bool contains_second(std::int64_t second_of_day);

private:
    static std::atomic<std::uint32_t> s_start;
    static std::atomic<std::uint32_t> s_duration;
    static std::atomic<std::int32_t> s_current_bit;
};

// True when the manager's filter passes the mask and now lies in the
// LogDumpWindow: the gate of the sessions' message traces and of the client
// core's dumps.
bool log_dump_enabled(const ONX::LogManager* manager, const ONX::logmask_t& mask,
                      const ONX::TimeSource& clock = ONX::TimeSource::system());

// A mask with only bit n (1 to 192) set; any other n gives an empty mask.
ONX::logmask_t single_bit_mask(std::int64_t n);

}  // namespace PLUV
