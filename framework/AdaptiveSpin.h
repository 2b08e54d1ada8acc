#ifndef FRAMEWORK_ADAPTIVESPIN_H_
#define FRAMEWORK_ADAPTIVESPIN_H_

#include <cstdint>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace ONX {

// Whether an event loop that is about to block should first look for work
// for a little while: on a busy hand-off between threads the next piece of
// work often comes a few microseconds after the loop ran out of it, sooner
// than a sleeping thread can be woken. The loop tells it, after each wait
// that could have blocked, how long after the start of that wait the work
// came (the gap) and whether work ended it at all, or only the time. It
// spins (for window_us) only while the recent gaps have been short on
// average; a wait ended by the time alone counts as a long gap, so an idle
// loop, and one woken more than a window apart (a throttled flow), never
// spins. spin() is the look itself. One thread only.
class AdaptiveSpin {
public:
    // The longest spin before a blocking wait.
    static constexpr std::uint64_t kMaxSpinUs = 100;
    // Gaps are counted at most this long, so that a run of short gaps soon
    // outweighs one long pause.
    static constexpr std::uint64_t kLongGapUs = 1000;
    // A wait that the time alone ended counts as at least this long: it
    // says nothing of when work would have come, and a loop that its timers
    // alone wake does not spin, while a busy loop whose timer fires between
    // two pieces of work spins again after a couple of short gaps.
    static constexpr std::uint64_t kTimeOnlyGapUs = 4 * kMaxSpinUs;

    // The spin before the next wait, in microseconds; 0 to block at once.
    std::uint64_t window_us() const { return m_average_gap_us <= kMaxSpinUs ? kMaxSpinUs : 0; }

    // A wait that could have blocked has ended gap_us after it began, by
    // work (a descriptor or a notification) or by the time alone.
    void wait_ended(std::uint64_t gap_us, bool by_work);

    // A look at the work took longer than kContendedUs: another thread had
    // the processor meanwhile, and a spinning loop would take the processor
    // from the threads that have the work. The loop counts as idle again.
    static constexpr std::uint64_t kContendedUs = 20;
    void contended() { m_average_gap_us = kLongGapUs; }

    // Calls look() until it answers true (work found), yielding the
    // processor between looks, for at most the window and, when limit_us is
    // not negative, at most limit_us; a look that shows another thread had
    // the processor meanwhile ends it (contended). Returns whether look()
    // found work; *spent_us is how long it looked. The caller's blocking wait
    // follows a false answer and must still be safe against a lost wake-up:
    // the spin only saves the sleep. Clock gives monotonic_us().
    template <class Look, class Clock = platform::Clock>
    bool spin(std::int64_t limit_us, Look look, std::int64_t* spent_us);

private:
    // Moving average of the recent gaps (each new one weighs a quarter); a
    // new loop counts as idle.
    std::uint64_t m_average_gap_us = kLongGapUs;
};

template <class Look, class Clock>
bool AdaptiveSpin::spin(std::int64_t limit_us, Look look, std::int64_t* spent_us) {
    const std::int64_t began = Clock::monotonic_us();
    std::int64_t end = began + static_cast<std::int64_t>(window_us());
    if (limit_us >= 0 && began + limit_us < end) {
        end = began + limit_us;
    }
    std::int64_t last = began;
    for (;;) {
        if (look()) {
            *spent_us = Clock::monotonic_us() - began;
            return true;
        }
        const std::int64_t now = Clock::monotonic_us();
        if (now - last > static_cast<std::int64_t>(kContendedUs)) {
            // Other threads want this processor: sleep instead.
            contended();
            end = now;
        }
        last = now;
        if (now >= end) {
            *spent_us = now - began;
            return false;
        }
        // A thread with work on this processor goes first.
        platform::Thread::yield();
    }
}

}  // namespace ONX

#endif  // FRAMEWORK_ADAPTIVESPIN_H_
