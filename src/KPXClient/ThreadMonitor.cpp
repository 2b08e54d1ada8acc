/*
 * Monitored threads store the clock time in their own atomic slot. A background thread calls
 * check_once at start and then after each period, logging each slot's age as failed or good. A
 * heartbeat that arrives after more than the limit logs a clear at once. start and stop coordinate
 * the worker through m_mutex, m_stopping and m_wake, and the destructor stops it.
 */
#include "src/KPXClient/ThreadMonitor.h"

#include <chrono>
#include <exception>

#include "framework/LogManager.h"
#include "platform/Clock.h"
#include "src/KPXClient/LogDumpWindow.h"

namespace PLUV {

namespace {

ONX::LogHandle bound_handle() {
    // The monitor may exist before (or without) a log manager: then it logs
    // nothing.
    try {
        return ONX::LogHandle("KPXClient");
    } catch (const std::exception&) {
        return ONX::LogHandle();
    }
}

}  // namespace

std::int64_t ThreadMonitor::system_seconds() {
    // Monotonic: a change of the system time never fakes a silent thread.
    return platform::Clock::monotonic_us() / 1000000;
}

ThreadMonitor::ThreadMonitor(Clock clock) : m_clock(clock), m_log(bound_handle()) {
    // Every slot starts at construction time, so a thread that never beats is reported failed only
    // after the full limit.
    const std::int64_t now = m_clock();
    for (auto& beat : m_beats) {
        beat.store(now, std::memory_order_relaxed);
    }
}

ThreadMonitor::~ThreadMonitor() {
    stop();
}

const char* ThreadMonitor::thread_name(int index) {
    switch (index) {
        case CIF_THREAD:
            return "CIF Thread";
        case API_SENDING_THREAD:
            return "API Sending Thread";
        case API_RECEIVING_THREAD:
            return "API Receiving Thread";
        default:
            return "Unknown Thread";
    }
}

void ThreadMonitor::heartbeat(int index) {
    // Out-of-range indices are ignored, so no slot is touched.
    if (index < 0 || index >= kThreads) {
        return;
    }
    const char* name = thread_name(index);
    if (log_dump_enabled(m_log.manager(), single_bit_mask(kTraceBit))) {
        ONX_LOG_INF(m_log, 0, this, "Thread Monitor Time:\n" << name << "\n");
    }
    const std::int64_t now = m_clock();
    // exchange stores now and returns the old time in one step. Example: previous 100 and now 200
    // give a gap of 100 > 90, so the clear is logged; a gap of exactly 90 logs nothing.
    const std::int64_t previous = m_beats[index].exchange(now, std::memory_order_relaxed);
    if (now - previous > kLimitSeconds) {
        ONX_LOG_NUMBERED(m_log, ONX::LogLevel::Clr, 90508, nullptr, "KPXClient",
                         "Thread Monitor Status:\nRecovered on: " << name << "\n\n");
    }
}

std::int64_t ThreadMonitor::last_heartbeat(int index) const {
    // Precondition: index is in 0..kThreads-1; this reader does not check it.
    return m_beats[index].load(std::memory_order_relaxed);
}

void ThreadMonitor::check_once() {
    for (int index = 0; index < kThreads; ++index) {
        const std::int64_t age = m_clock() - m_beats[index].load(std::memory_order_relaxed);
        // At or past the limit, the count is age / 90: an age of 200 logs failure count 2.
        if (age >= kLimitSeconds) {
            ONX_LOG_NUMBERED(m_log, ONX::LogLevel::Cri, 90508, nullptr, "KPXClient",
                             "Thread Monitor Status:\r\nFailed: "
                                 << thread_name(index) << ", Failure Count: " << age / kLimitSeconds
                                 << "\n");
        } else {
            ONX_LOG_INFO(m_log, ONX::logmask_t(), nullptr,
                         "Thread Monitor Status:\r\nGood: " << thread_name(index));
        }
    }
}

void ThreadMonitor::start(std::int64_t period_seconds) {
    if (m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reset under the lock so a monitor started again after stop does not exit at once.
        m_stopping = false;
    }
    m_thread = std::thread([this, period_seconds] { run(period_seconds); });
}

void ThreadMonitor::stop() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the same mutex the worker waits on, so the wait predicate cannot miss it
        // between its check and the wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ThreadMonitor::run(std::int64_t period_seconds) {
    // The first cycle runs at once, whatever follows.
    for (;;) {
        check_once();
        std::unique_lock<std::mutex> lock(m_mutex);
        // wait_for returns true only when the predicate holds, so timeouts and spurious wakeups
        // both loop into the next cycle.
        if (m_wake.wait_for(lock, std::chrono::seconds(period_seconds),
                            [this] { return m_stopping; })) {
            return;
        }
    }
}

}  // namespace PLUV
