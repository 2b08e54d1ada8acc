#ifndef FRAMEWORK_TIMER_H_
#define FRAMEWORK_TIMER_H_

#include <cstdint>

#include "framework/LogHandle.h"

namespace ONX {

class CommandConsumer;
class CommandScheduler;

// A pooled timer lent by a scheduler to one of its components. It is started
// in hundredths of a second, in milliseconds or for a local time of day, once
// or repeating. The scheduler's timer pass decides expiry by comparing a clock
// with the timer's next expiry and then calls the component's
// process_timeout on the scheduler's thread. No kernel object per timer: the
// scheduler's wait ends at the nearest expiry of its running timers.
// Used only on its scheduler's thread: started, restarted and stopped there
// (in a handler or command of its component), never from another thread,
// since the scheduler keeps the nearest expiry without a lock. Debug and
// ThreadSanitizer builds abort on a start or stop from another thread.
class Timer {
public:
    // Relative time-out of hundredths × 10 ms, or of milliseconds. Throw
    // TimerNotInUseException (not lent), InvalidTimeoutException (zero, or
    // too large to count in microseconds) or TimerStartedException (running).
    void start(std::uint64_t hundredths, bool continuous);
    void start_ms(std::uint64_t milliseconds, bool continuous);

    // Expires at the next local wall-clock time hour:minute:second (at once
    // when that is the current second), once or every day at that local
    // time. Throws as above, and InvalidTimeException for a time past 23:59:59.
    void start(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, bool daily);

    // Starts a running relative timer again with its own time-out and mode;
    // a time-of-day timer is left as it is. Throws TimerNotStartedException
    // when stopped.
    void restart();

    // Starts a running timer again with a new time-out in hundredths, keeping
    // its mode (a daily timer becomes a continuous relative one).
    void restart(std::uint64_t hundredths);

    // Stops a running timer; a stopped one only logs ERR_10546.
    void stop();

    bool assigned() const { return m_consumer != nullptr; }
    bool running() const { return m_timeout != 0; }
    std::uint64_t timeout_ms() const { return m_timeout / MICROSECONDS_PER_MILLISECOND; }

    // The expiry check, against the clocks of the timer's scheduler.
    void process();

private:
    friend class CommandScheduler;

    static constexpr std::uint32_t MILLISECONDS_PER_HUNDREDTH = 10;
    static constexpr std::uint32_t MICROSECONDS_PER_HUNDREDTH = 10000;
    static constexpr std::uint32_t MICROSECONDS_PER_MILLISECOND = 1000;
    static constexpr std::uint32_t MICROSECONDS_PER_SECOND = 1000000;
    static constexpr std::uint32_t TWENTY_FOUR_HOURS_IN_HUNDREDTH = 8640000;

    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void assign(CommandConsumer* consumer);
    void deassign();
    // Moves a continuous timer's next expiry count periods on.
    void reset(std::uint64_t count);
    // The expiry check against the given monotonic and wall-clock readings.
    void process(std::uint64_t monotonic_now, std::uint64_t wall_now);
    // Monotonic instant of the next expiry of a running timer.
    std::uint64_t due_monotonic(std::uint64_t monotonic_now, std::uint64_t wall_now) const;

    std::uint64_t timeout() const;
    std::uint64_t absolute_timeout() const;
    bool continuous() const;
    CommandConsumer* consumer() const;

    void check_assigned() const;
    void check_running() const;
    void check_startable(std::uint64_t count) const;
    void start_relative(std::uint64_t timeout_us, bool continuous);
    // Stops a running timer and starts it with the time-out, keeping its mode.
    void restart_relative(std::uint64_t timeout_us);
    void clear_run_state();
    // First local occurrence of the timer's time of day at or after (strict:
    // after) the wall-clock instant, in wall-clock microseconds.
    std::uint64_t next_local_occurrence(std::uint64_t wall_us, bool strict) const;

    LogHandle m_log_handle;
    std::uint64_t m_timeout = 0;           // microseconds; 0 while stopped
    std::uint64_t m_absolute_timeout = 0;  // next expiry; 0 while stopped
    bool m_continuous = false;
    bool m_time_of_day = false;
    CommandConsumer* m_consumer = nullptr;
    std::uint32_t m_seconds_of_day = 0;  // local time of day of a time-of-day timer
    CommandScheduler* m_scheduler = nullptr;
};

}  // namespace ONX

#endif  // FRAMEWORK_TIMER_H_
