#ifndef TESTS_FRAMEWORK_RUNTIME_RUNTIMETESTSUPPORT_H_
#define TESTS_FRAMEWORK_RUNTIME_RUNTIMETESTSUPPORT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "framework/TimeSource.h"

namespace runtime_test {

// Creates the process's log manager (once) so that framework objects can be
// built; its files go to a fresh temporary directory.
void ensure_log_manager();

// A first member for fixtures whose other members log when built.
struct LogReady {
    LogReady() { ensure_log_manager(); }
};

// Everything logged so far.
std::string log_text();

// Number of log lines that contain every one of the given texts.
int count_log_lines(std::initializer_list<std::string> texts);

// Waits (bounded) until the predicate holds, re-checking whenever notify()
// is called. Returns the predicate's last value.
class Signal {
public:
    bool wait_for(const std::function<bool()>& predicate,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, predicate);
    }
    // Runs the change under the signal's lock and wakes the waiters, still
    // under it: a waiter that sees the change may destroy the signal at once.
    void change(const std::function<void()>& what) {
        std::lock_guard<std::mutex> lock(m_mutex);
        what();
        m_changed.notify_all();
    }
    std::mutex& mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Clocks moved by hand. Starts far from zero so that differences never wrap.
class FakeClock : public ONX::TimeSource {
public:
    std::uint64_t monotonic_us() const override { return m_monotonic.load(); }
    std::uint64_t wall_us() const override { return m_wall.load(); }
    std::int64_t local_offset_s(std::int64_t utc_seconds) const override {
        return utc_seconds >= m_shift_at.load() ? m_offset_after.load() : m_offset_before.load();
    }

    void advance_us(std::uint64_t us) {
        m_monotonic += us;
        m_wall += us;
    }
    void rewind_us(std::uint64_t us) {
        m_monotonic -= us;
        m_wall -= us;
    }
    void set_wall_s(std::int64_t seconds) {
        m_wall = static_cast<std::uint64_t>(seconds) * 1000000;
    }
    // The local offset is before_s until the UTC instant shift_at_s, after_s from then on.
    void set_offsets(std::int64_t before_s, std::int64_t shift_at_s, std::int64_t after_s) {
        m_offset_before = before_s;
        m_shift_at = shift_at_s;
        m_offset_after = after_s;
    }

private:
    std::atomic<std::uint64_t> m_monotonic{1000000000000ULL};
    std::atomic<std::uint64_t> m_wall{1700000000ULL * 1000000ULL};
    std::atomic<std::int64_t> m_offset_before{0};
    std::atomic<std::int64_t> m_shift_at{0x7fffffffffffLL};
    std::atomic<std::int64_t> m_offset_after{0};
};

}  // namespace runtime_test

#endif  // TESTS_FRAMEWORK_RUNTIME_RUNTIMETESTSUPPORT_H_
