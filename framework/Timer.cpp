/*
 * Carries a timer through its life: the scheduler lends it with assign, the component starts it
 * relative to the monotonic clock or for a local time of day against the wall clock, and the
 * scheduler's pass calls process. process decides expiry, moves a continuous timer to its next
 * period and calls the component's process_timeout with the number of missed periods. m_timeout
 * doubles as the running flag: every start sets it non-zero and clear_run_state zeroes it. Each
 * start hands its next expiry to the scheduler's timer_due as a monotonic instant, which
 * due_monotonic works out for a time-of-day timer.
 */
#include "framework/Timer.h"

#include <limits>

#include "framework/CommandConsumer.h"
#include "framework/CommandScheduler.h"
#include "framework/HandlerGuard.h"
#include "framework/NullPointerException.h"
#include "framework/TimerExceptions.h"

namespace ONX {

namespace {

const logmask_t kDebugMask(1ULL << 2, 0, 0);  // bit 3
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint64_t kMicrosecondsPerDay = 86400ULL * 1000000ULL;
// Time-outs stay far below the end of the 64-bit microsecond clock.
constexpr std::uint64_t kLargestTimeoutUs = std::numeric_limits<std::uint64_t>::max() / 4;

// Rounds toward negative infinity, so local instants before 1970 land on the right day:
// floor_div(-1, 86400) is -1, where plain division gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

}  // namespace

Timer::Timer() : m_log_handle("Timer") {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

Timer::~Timer() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
}

void Timer::check_assigned() const {
    if (m_consumer == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10544, this,
                    "This timer is not currently assigned to a CommandConsumer");
        throw TimerNotInUseException(__FILE__, __LINE__);
    }
}

void Timer::check_running() const {
    check_assigned();
    if (!running()) {
        ONX_LOG_ERR(m_log_handle, 10546, this, "This timer has been stopped or was never started");
        throw TimerNotStartedException(__FILE__, __LINE__);
    }
}

// The checks of a relative start, in their order: lent, a usable time-out,
// not running. count is the time-out in microseconds, 0 when unusable.
void Timer::check_startable(std::uint64_t count) const {
    check_assigned();
    if (count == 0) {
        ONX_LOG_ERR(m_log_handle, 10547, this, "A timeout of zero is not permitted");
        throw InvalidTimeoutException(__FILE__, __LINE__);
    }
    if (running()) {
        ONX_LOG_ERR(m_log_handle, 10549, this, "This timer has already been started");
        throw TimerStartedException(__FILE__, __LINE__);
    }
}

namespace {
// The time-out in microseconds, or 0 when it is zero or would not fit.
std::uint64_t to_us(std::uint64_t count, std::uint64_t unit_us) {
    // Comparing count with the limit divided by the unit avoids overflowing the product. For
    // example, 5 hundredths give 50000 µs, while a zero or oversized count gives 0, which
    // check_startable rejects.
    return count > kLargestTimeoutUs / unit_us ? 0 : count * unit_us;
}
}  // namespace

void Timer::start(std::uint64_t hundredths, bool continuous) {
    const std::uint64_t timeout_us = to_us(hundredths, MICROSECONDS_PER_HUNDREDTH);
    check_startable(timeout_us);
    start_relative(timeout_us, continuous);
}

void Timer::start_ms(std::uint64_t milliseconds, bool continuous) {
    const std::uint64_t timeout_us = to_us(milliseconds, MICROSECONDS_PER_MILLISECOND);
    check_startable(timeout_us);
    start_relative(timeout_us, continuous);
}

void Timer::start_relative(std::uint64_t timeout_us, bool continuous) {
    m_timeout = timeout_us;
    // Relative timers count on the monotonic clock: at 5000000 µs, start(50, ...) gives a 500000
    // µs time-out and an expiry at 5500000.
    m_absolute_timeout = m_scheduler->time_source().monotonic_us() + m_timeout;
    m_continuous = continuous;
    ONX_LOG_DEBUG(
        m_log_handle, kDebugMask, this,
        "Starting Timer with timeout " << m_timeout << " Continuous:" << (m_continuous ? 1 : 0));
    // Cleared so that process compares this timer with the monotonic clock, even when it was a
    // time-of-day timer before.
    m_time_of_day = false;
    m_scheduler->timer_due(m_absolute_timeout);
}

void Timer::start(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, bool daily) {
    check_assigned();
    if (running()) {
        ONX_LOG_ERR(m_log_handle, 10549, this, "This timer has already been started");
        throw TimerStartedException(__FILE__, __LINE__);
    }
    if (hour > 23 || minute > 59 || second > 59) {
        ONX_LOG_ERR(m_log_handle, 10550, this,
                    "Time of day error in " << hour << ":" << minute << ":" << second);
        throw InvalidTimeException(__FILE__, __LINE__);
    }
    // Both clocks are read once, so the wall expiry and its monotonic translation in due_monotonic
    // rest on the same instant.
    const TimeSource& clock = m_scheduler->time_source();
    const std::uint64_t monotonic_now = clock.monotonic_us();
    const std::uint64_t wall_now = clock.wall_us();
    // A full day keeps running() true and is the period that timeout_ms reports.
    m_timeout = kMicrosecondsPerDay;
    // For example, 09:30:15 gives 34215 seconds into the local day.
    m_seconds_of_day = hour * 3600 + minute * 60 + second;
    // Not strict: an occurrence in the current second qualifies, and due_monotonic then makes it
    // due at once, since it lies at or before wall_now.
    m_absolute_timeout = next_local_occurrence(wall_now, false);
    m_continuous = daily;
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Starting Timer to expire at " << hour << ":" << minute << ":" << second
                                                 << " Continuous:" << (daily ? 1 : 0));
    m_time_of_day = true;
    m_scheduler->timer_due(due_monotonic(monotonic_now, wall_now));
}

std::uint64_t Timer::next_local_occurrence(std::uint64_t wall_us, bool strict) const {
    const TimeSource& clock = m_scheduler->time_source();
    const std::int64_t now_s = static_cast<std::int64_t>(wall_us / MICROSECONDS_PER_SECOND);
    const std::int64_t offset = clock.local_offset_s(now_s);
    const std::int64_t first_day = floor_div(now_s + offset, kSecondsPerDay);
    std::int64_t candidate = 0;
    // The local day of the instant or one of the next two always holds it,
    // whatever shift of the local offset lies between.
    for (std::int64_t day = first_day; day < first_day + 3; ++day) {
        const std::int64_t local = day * kSecondsPerDay + m_seconds_of_day;
        const std::int64_t guess = local - offset;
        // The offset is looked up again at the approximate UTC instant, so a candidate across a
        // daylight-saving change takes that side's offset. Example: UTC+1 (offset 3600), now 0,
        // time 09:00 gives local 32400, guess 28800 and candidate 28800 (08:00 UTC), which is at
        // or after 0 and ends the loop.
        candidate = local - clock.local_offset_s(guess);
        const std::uint64_t candidate_us =
            static_cast<std::uint64_t>(candidate) * MICROSECONDS_PER_SECOND;
        // The strict test compares microseconds, so an occurrence earlier in the current second is
        // passed over; the non-strict test compares whole seconds.
        if (strict ? candidate_us > wall_us : candidate >= now_s) {
            break;
        }
    }
    return static_cast<std::uint64_t>(candidate) * MICROSECONDS_PER_SECOND;
}

void Timer::restart() {
    check_running();
    if (m_time_of_day) {
        // Time-of-day timers keep their schedule; only the running check applies to them.
        return;
    }
    restart_relative(m_timeout);
}

void Timer::restart(std::uint64_t hundredths) {
    check_running();
    const std::uint64_t timeout_us = to_us(hundredths, MICROSECONDS_PER_HUNDREDTH);
    // Checked after check_running, so a stopped timer throws TimerNotStartedException before the
    // time-out is looked at.
    if (timeout_us == 0) {
        ONX_LOG_ERR(m_log_handle, 10547, this, "A timeout of zero is not permitted");
        throw InvalidTimeoutException(__FILE__, __LINE__);
    }
    restart_relative(timeout_us);
}

void Timer::restart_relative(std::uint64_t timeout_us) {
    // Saved before stop, which clears m_continuous through clear_run_state.
    const bool continuous = m_continuous;
    stop();
    start_relative(timeout_us, continuous);
    ONX_LOG_DEBUG(
        m_log_handle, kDebugMask, this,
        "Restarting Timer with timeout " << m_timeout << " Continuous:" << (m_continuous ? 1 : 0));
}

void Timer::stop() {
    check_assigned();
    // The thread check comes before the running check, so it applies to stopped timers too.
    m_scheduler->check_loop_thread("a timer stopped");
    if (!running()) {
        ONX_LOG_ERR(m_log_handle, 10546, this, "This timer has been stopped or was never started");
        // A stopped timer is only logged here, whereas restart throws for it.
        return;
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Stopping Timer");
    clear_run_state();
}

void Timer::clear_run_state() {
    m_absolute_timeout = 0;
    m_timeout = 0;
    m_continuous = false;
    m_time_of_day = false;
}

void Timer::assign(CommandConsumer* consumer) {
    // Being lent already is checked before null, so assigning null to a lent timer throws
    // TimerInUseException.
    if (m_consumer != nullptr) {
        ONX_LOG_ERR(m_log_handle, 10545, this,
                    "This timer is already currently assigned to a CommandConsumer");
        throw TimerInUseException(__FILE__, __LINE__);
    }
    if (consumer == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10528, this, "Expected a pointer to a CommandConsumer");
        throw NullPointerException(__FILE__, __LINE__);
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Assigning timer to CommandConsumer " << static_cast<const void*>(consumer));
    m_consumer = consumer;
}

void Timer::deassign() {
    check_assigned();
    ONX_LOG_DEBUG(
        m_log_handle, kDebugMask, this,
        "Deassigning timer from CommandConsumer " << static_cast<const void*>(m_consumer));
    // A timer that is handed back is stopped as well, so it is idle when it is lent again.
    clear_run_state();
    m_consumer = nullptr;
}

void Timer::reset(std::uint64_t count) {
    check_running();
    if (!m_continuous) {
        ONX_LOG_ERR(m_log_handle, 10548, this,
                    "The reset() method is reserved for continuous timers");
        throw TimerNotContinuousException(__FILE__, __LINE__);
    }
    // Not checked against the clock: a count too small leaves the expiry in the past, and process
    // then fires again.
    m_absolute_timeout += count * m_timeout;
    ONX_LOG_DEBUG(
        m_log_handle, kDebugMask, this,
        "Resetting Continuous Timer with timeout " << m_timeout << " expire count " << count);
}

void Timer::process() {
    // A timer not attached to a scheduler has no clocks to compare against.
    if (m_scheduler == nullptr) {
        return;
    }
    const TimeSource& clock = m_scheduler->time_source();
    process(clock.monotonic_us(), clock.wall_us());
}

void Timer::process(std::uint64_t monotonic_now, std::uint64_t wall_now) {
    // Stopped timers never expire.
    if (m_timeout == 0) {
        return;
    }
    // Time-of-day timers fall due on the wall clock, relative ones on the monotonic clock.
    const std::uint64_t now = m_time_of_day ? wall_now : monotonic_now;
    if (now < m_absolute_timeout) {
        return;
    }
    std::uint64_t missed = 0;
    if (!m_continuous) {
        // A one-shot timer is stopped before its handler runs, so the handler may start it again.
        stop();
    } else if (m_time_of_day) {
        // Daily timers follow the local clock: the next expiry is the next
        // local occurrence of the time of day, whatever shift of the local
        // offset lies between; half a day of rounding absorbs such a shift.
        const std::uint64_t next = next_local_occurrence(now, true);
        // Example: an expiry at D 09:00 handled on D+2 at 10:00 gives next = D+3 09:00, three days
        // on, so missed is 2. Across a one-hour offset shift, the 23 or 25 hours still round to
        // one day and missed is 0.
        missed = (next - m_absolute_timeout + kMicrosecondsPerDay / 2) / kMicrosecondsPerDay - 1;
        m_absolute_timeout = next;
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Resetting Continuous Timer with timeout " << m_timeout << " expire count "
                                                                 << missed + 1);
    } else {
        // Example: with a period of 100 ms, an expiry at 1000 ms and now at 1250 ms, missed is 2,
        // and reset(3) moves the expiry to 1300 ms, past now.
        missed = (now - m_absolute_timeout) / m_timeout;
        reset(missed + 1);
    }
    // Clamped so that the count handed to the component fits in 32 bits.
    const std::uint32_t reported = missed > std::numeric_limits<std::uint32_t>::max()
                                       ? std::numeric_limits<std::uint32_t>::max()
                                       : static_cast<std::uint32_t>(missed);
    // Copied before the handler runs, so the call goes to the consumer the timer had at expiry
    // instead of reading m_consumer, which deassign clears.
    CommandConsumer* consumer = m_consumer;
    HandlerGuard::run(m_log_handle, this, consumer,
                      [&] { consumer->process_timeout(this, reported); });
}

std::uint64_t Timer::due_monotonic(std::uint64_t monotonic_now, std::uint64_t wall_now) const {
    if (!m_time_of_day) {
        return m_absolute_timeout;
    }
    // A wall expiry already past is due now; otherwise the remaining wall gap is added to the
    // monotonic reading. For example, an expiry 30 s ahead gives monotonic_now plus 30000000.
    return m_absolute_timeout <= wall_now ? monotonic_now
                                          : monotonic_now + (m_absolute_timeout - wall_now);
}

std::uint64_t Timer::timeout() const {
    // Each of these accessors throws TimerNotInUseException on a timer that is not lent.
    check_assigned();
    return m_timeout;
}

std::uint64_t Timer::absolute_timeout() const {
    check_assigned();
    return m_absolute_timeout;
}

bool Timer::continuous() const {
    check_assigned();
    return m_continuous;
}

CommandConsumer* Timer::consumer() const {
    check_assigned();
    return m_consumer;
}

}  // namespace ONX
