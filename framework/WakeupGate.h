#ifndef FRAMEWORK_WAKEUPGATE_H_
#define FRAMEWORK_WAKEUPGATE_H_

#include <atomic>

namespace ONX {

// The hand-shake between one event loop and the threads that wake it, so
// that a wake-up costs a system call only when the loop sleeps. Producers
// call notify() after they have queued their work and post the loop's wake-up
// descriptor only when it answers true: for the first notification since the
// loop last took them, and only while the loop sleeps or is on its way there.
// The loop calls enter_sleep() before a blocking wait (and does not block
// when it answers false), leave_sleep() after it, and take() before it looks
// at the queued work.
//
// No wake-up is lost: a producer sets the notified flag and then reads the
// sleeping flag, the loop sets the sleeping flag and then reads the notified
// flag, all four in one sequentially consistent order, so at least one of them
// sees the other's write. A post that is no longer needed (the loop woke for
// another reason) only makes the next wait return at once.
//
// Nor is work missed when notify() answers false because it found a
// notification there: that may be one the loop has just taken, before its
// look at the work. The producer stores its work and then reads the notified
// flag; the loop clears the flag in take() and then reads the work: two
// stores each followed by a load of the other's location (store buffering).
// Unless all four are sequentially consistent, the memory model lets both
// loads read the old values (machines weaker than x86 do), and the work would
// wait for the loop's next time-out. So notify()'s look and take() are
// sequentially consistent, and the caller publishes its work with a
// sequentially consistent store (or under a lock that the loop takes to read
// it) and, after take(), first reads it with a sequentially consistent load.
// On x86 that costs nothing but the store: a load stays a plain load, take()
// is the locked exchange it was, and the store becomes an exchange.
class WakeupGate {
public:
    // Any thread.
    bool notify() {
        // Looking first keeps the flag's cache line shared while the loop is
        // still to take it. Sequentially consistent: see above.
        return !m_notified.load(std::memory_order_seq_cst) &&
               !m_notified.exchange(true, std::memory_order_seq_cst) &&
               m_sleeping.load(std::memory_order_seq_cst);
    }

    // The loop's thread, before a wait that may block: false when a
    // notification is already there, so the wait must not block.
    bool enter_sleep() {
        m_sleeping.store(true, std::memory_order_seq_cst);
        return !m_notified.load(std::memory_order_seq_cst);
    }

    // The loop's thread, after the wait (whether or not it blocked).
    void leave_sleep() { m_sleeping.store(false, std::memory_order_seq_cst); }

    // The loop's thread, while it looks for work without sleeping: true when
    // a notification waits to be taken.
    bool pending() const { return m_notified.load(std::memory_order_acquire); }

    // The loop's thread: true when a notification came since the last take.
    // Work queued before that notification is visible to the caller; so is
    // work whose notify() found the flag set, when it is read as said above.
    bool take() { return m_notified.exchange(false, std::memory_order_seq_cst); }

private:
    std::atomic<bool> m_notified{false};
    std::atomic<bool> m_sleeping{false};
};

}  // namespace ONX

#endif  // FRAMEWORK_WAKEUPGATE_H_
