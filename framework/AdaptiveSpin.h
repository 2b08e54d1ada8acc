#ifndef FRAMEWORK_ADAPTIVESPIN_H_
#define FRAMEWORK_ADAPTIVESPIN_H_

#include <cstdint>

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
// spins. One thread only.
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

private:
    // Moving average of the recent gaps (each new one weighs a quarter); a
    // new loop counts as idle.
    std::uint64_t m_average_gap_us = kLongGapUs;
};

}  // namespace ONX

#endif  // FRAMEWORK_ADAPTIVESPIN_H_
