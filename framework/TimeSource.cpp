/*
 * Backs the system TimeSource with the platform clock; one instance is built on the first call of
 * system() and shared from then on.
 */
#include "framework/TimeSource.h"

#include "framework/TimeOfDay.h"
#include "platform/Clock.h"

namespace ONX {

namespace {

class SystemTimeSource : public TimeSource {
public:
    std::uint64_t monotonic_us() const override {
        return static_cast<std::uint64_t>(platform::Clock::monotonic_us());
    }
    std::uint64_t wall_us() const override {
        TimeValue now{};
        gettimeofday(&now, nullptr);
        // Taken through gettimeofday, so the microseconds are already in 0..999999 before the
        // seconds are scaled.
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
               static_cast<std::uint64_t>(now.tv_usec);
    }
    std::int64_t local_offset_s(std::int64_t utc_seconds) const override {
        // Minutes west become seconds east: 300 minutes west gives -18000.
        return -static_cast<std::int64_t>(platform::Clock::minutes_west(utc_seconds)) * 60;
    }
};

}  // namespace

const TimeSource& TimeSource::system() {
    static const SystemTimeSource source;
    return source;
}

std::uint64_t current_time_us() {
    // Reads the platform clock directly, so a test TimeSource handed to a scheduler does not move
    // it.
    return static_cast<std::uint64_t>(platform::Clock::monotonic_us());
}

}  // namespace ONX
