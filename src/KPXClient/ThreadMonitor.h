#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "framework/LogHandle.h"

namespace PLUV {

// Watches the three threads that carry the traffic: each reports that it is
// alive (heartbeat) and a monitor thread logs every 90 s whether each has
// been heard from within the last 90 s: CRI_90508 "Failed" with a failure
// count (age / 90), else an INFO "Good" line. A thread heard from again after
// more than 90 s of silence raises CLR_90508 at once.
//
// Heartbeats are lock-free (one writer per slot, any reader). The monitor
// thread is owned: stop() wakes it from its wait and joins it, so nothing
// outlives the object. Times are whole seconds of the given clock (by
// default the monotonic clock, so setting the system time changes no age).
class ThreadMonitor {
public:
    enum Index { CIF_THREAD = 0, API_SENDING_THREAD = 1, API_RECEIVING_THREAD = 2 };
    static constexpr int kThreads = 3;
    static constexpr std::int64_t kLimitSeconds = 90;
    // Dump bit of the per-heartbeat trace line.
    static constexpr int kTraceBit = 76;

    using Clock = std::int64_t (*)();
    static std::int64_t system_seconds();

    // Every slot starts at the clock's current time.
    explicit ThreadMonitor(Clock clock = &system_seconds);
    ~ThreadMonitor();
    ThreadMonitor(const ThreadMonitor&) = delete;
    ThreadMonitor& operator=(const ThreadMonitor&) = delete;

    static const char* thread_name(int index);

    // From the monitored thread itself.
    void heartbeat(int index);
    std::int64_t last_heartbeat(int index) const;

    // One monitor cycle: a status line per thread.
    void check_once();

    // Starts the monitor thread (first cycle at once, then one every
    // period_seconds) / wakes and joins it. Both are idempotent.
    void start(std::int64_t period_seconds = kLimitSeconds);
    void stop();
    bool running() const { return m_thread.joinable(); }

private:
    void run(std::int64_t period_seconds);

    Clock m_clock;
    std::atomic<std::int64_t> m_beats[kThreads];
    ONX::LogHandle m_log;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace PLUV
