#ifndef FRAMEWORK_COMMANDSCHEDULER_H_
#define FRAMEWORK_COMMANDSCHEDULER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "framework/ActiveObject.h"
#include "framework/AdaptiveSpin.h"
#include "framework/LogHandle.h"
#include "framework/Notifier.h"
#include "framework/PollList.h"
#include "framework/TimeSource.h"
#include "framework/WakeupGate.h"
#include "platform/TimerFd.h"

namespace ONX {

class CommandConsumer;
class TCPConnection;
class Timer;

// The event loop of its components. It waits on its notifier and the
// descriptors in its poll list until the nearest timer expiry, and at least
// every 5 ms (a one-shot timer descriptor ends the wait, armed again only when
// that instant changes or it has fired). Each pass then clears the
// notifier, reads the clocks, counts 100 ms ticks, runs the expiry check of every timer lent so far
// once the nearest expiry has come (or the wall clock has moved against the monotonic one) and
// dispatches what the wait found; the command pass (at most 5 high- and 5 low-priority commands per
// component per sweep, sweeps for at most 10 ms) runs when the notifier was posted, at every
// time-out and while commands are left over; a pass that ran a command, a handler or the timer
// walk ends with every component's process_pass_end.
// A loop whose recent work came soon after it ran out of it looks for work for a little while
// (AdaptiveSpin) before it sleeps; an idle or lightly loaded loop never does.
// Everything is sized when it is built: the consumer table, a pool of timers and the poll list
// (room for one entry per lendable connection besides 64 for the notifier and registered
// descriptors). Built by CommandConsumer::start; deletes itself when its last consumer has gone.
// Only notifications cross threads; everything else runs on the loop's thread.
// Timers in particular are created, armed and stopped on the loop's thread
// only: arming lowers the nearest expiry, which the loop reads unguarded
// (no other thread needs it, and a lock or an atomic there would be paid on
// every pass). Debug and ThreadSanitizer builds abort when a timer is armed
// or stopped from another thread once the loop runs.
class CommandScheduler : public ActiveObject {
public:
    // Statistics, read without a lock.
    std::uint64_t get_poll_count() const { return m_poll_count; }
    std::uint64_t get_tick_count() const { return m_tick_count; }
    std::uint64_t get_missed_tick_count() const { return m_missed_tick_count; }
    std::uint64_t get_timestamp() const { return m_timestamp; }
    std::uint64_t get_high_commands_count() const { return m_high_commands_count; }
    std::uint64_t get_low_commands_count() const { return m_low_commands_count; }

    std::uint32_t consumer_count() const { return m_consumer_count; }
    // The size of the connection pool.
    std::uint32_t connection_capacity() const { return m_max_connections; }

private:
    friend class CommandConsumer;
    friend class Timer;

    static constexpr std::uint64_t kTickUs = 100000;          // 100 ms ticks
    static constexpr std::uint64_t kWakeupPeriodUs = 5000;    // wake at least every 5 ms
    static constexpr std::uint64_t kFirstWakeupUs = 50000;    // the first after 50 ms
    static constexpr std::uint64_t kCommandBudgetUs = 10000;  // 10 ms per command pass
    static constexpr std::uint32_t kCommandLimit = 5;         // per component and sweep
    static constexpr int kRegisteredHandles = 64;             // notifier and registered descriptors

    // Throws InvalidListSizeException (ERR_10534) for a zero size.
    CommandScheduler(std::uint32_t consumers, std::uint32_t timers, std::uint32_t connections,
                     const TimeSource& clock);
    ~CommandScheduler() override;

    // The whole life of the loop; deletes the scheduler before it returns.
    void run() override;
    // "CommandScheduler of " and the names of its components so far.
    std::string thread_name() const override;
    virtual void detect_events();

    void consumer_register(CommandConsumer* consumer);
    void consumer_deregister(CommandConsumer* consumer);
    // Any thread: wakes the loop for a command pass.
    void consumer_notification();

    Timer* timer_create(CommandConsumer* consumer);
    void timer_delete(Timer* timer);
    void timer_delete_all(CommandConsumer* consumer);

    // The connection pool: the first free connection, searching from the
    // start, is lent. tcp_connection_create throws
    // TCPConnectionListFullException (ERR_10526) when every one is lent.
    TCPConnection* tcp_connection_create(CommandConsumer* consumer);
    void tcp_connection_delete(TCPConnection* connection);
    void tcp_connection_delete_all(CommandConsumer* consumer);

    void register_fd(int fd, int poll_type, CommandConsumer* consumer, WaitHandle handle);
    void deregister_fd(int fd, int poll_type, WaitHandle handle);

    void inhibit_commands(bool inhibit) { m_commands_inhibited = inhibit; }

    const TimeSource& time_source() const { return m_clock; }
    // A timer now falls due at this monotonic instant: the wait must end by
    // then. The loop's thread only (see above).
    void timer_due(std::uint64_t monotonic_due) {
        check_loop_thread("a timer armed");
        if (monotonic_due < m_next_timer_due) {
            m_next_timer_due = monotonic_due;
        }
    }

    // Debug and ThreadSanitizer builds: aborts, naming what was done, when
    // called off the loop's thread once the loop runs. Nothing otherwise.
    void check_loop_thread(const char* what) const {
#if !defined(NDEBUG) || defined(KPX_TSAN)
        const std::thread::id loop = m_loop_thread.load(std::memory_order_relaxed);
        if (loop != std::thread::id() && loop != std::this_thread::get_id()) {
            loop_thread_violated(what);
        }
#else
        (void)what;
#endif
    }
    [[noreturn]] static void loop_thread_violated(const char* what);

    // Looks for work for the spin window before a wait that may block; true
    // when that look stands for the wait.
    bool spin(std::int64_t* timeout_us, int* ready, int* error);
    // Takes the notifier's post: true when it had been posted since the last
    // clear.
    bool notifier_clear();
    void calculate_current_time();
    // The time-out of the next wait in microseconds: 0 to look only, -1 for
    // none (the wake-up timer is armed to end it).
    std::int64_t calculate_next_timeout();
    void process_timers();
    void process_commands(std::uint32_t limit);
    // Every consumer's process_pass_end.
    void end_pass();
    // Turns what the wait found into returned flags; a time-out marks the
    // notifier entry so that a command pass runs.
    void process_win_events(bool timed_out);
    bool process_fds();
    // The read, write and error checks of one entry; false when a handler
    // replaced the entry at this index, which must then be examined again.
    bool dispatch_entry(int index, bool& commands_ran);

    // Connections: the pool index of the lent connection with this socket,
    // or -1; the returned flags of its entry; its read, write and error
    // checks; accepting on a listener; and the end of the connects that
    // failed during the walk.
    int find_connection(int socket) const;
    int entry_connection(int index, int socket);
    short connection_flags(int index, const TCPConnection& connection, short readiness);
    void connection_read(int pool_index);
    void connection_write(int pool_index);
    void connection_error(int pool_index);
    void accept_connection(TCPConnection& listener);
    void note_failed_connect(int pool_index);
    void end_failed_connects();
    void consumer_tcp_connected(CommandConsumer* consumer, TCPConnection* connection, bool ok);
    void consumer_tcp_read(CommandConsumer* consumer, TCPConnection* connection);
    void consumer_tcp_accepted(CommandConsumer* consumer, TCPConnection* listening,
                               TCPConnection* accepted);

    LogHandle m_log_handle;
    const TimeSource& m_clock;
    PollList m_poll_list;
    Notifier m_notifier;
    // Notifications post the notifier only while the loop sleeps.
    WakeupGate m_wakeup;
    CommandConsumer** m_consumers = nullptr;
    std::uint32_t m_consumer_count = 0;
    std::uint32_t m_max_consumers;
    bool m_commands_pending = false;
    bool m_commands_inhibited = false;
    std::uint64_t m_current_time = 0;
    std::uint64_t m_timestamp = 0;
    std::uint64_t m_next_wakeup = 0;
    // The wake-up timer and the instant it is armed for (kNotArmed: not
    // armed, or fired since).
    static constexpr std::uint64_t kNotArmed = ~0ULL;
    platform::TimerFd m_wakeup_timer;
    std::uint64_t m_armed_due = kNotArmed;
    // The last wait ended by the time alone.
    bool m_quiet = false;
    // This pass has run code of a component (a command, a handler or the
    // timer walk); one that has not skips the end-of-pass calls and reuses
    // the clock read after the wait.
    bool m_pass_worked = false;
    // When the last wait that may block began (the clock read for its
    // time-out), and whether to spin before the next.
    std::uint64_t m_wait_began = 0;
    AdaptiveSpin m_spin;
    // The nearest expiry of the running timers; the loop's thread only.
    std::uint64_t m_next_timer_due = ~0ULL;
    // The thread that runs the loop, from the start of run() (for
    // check_loop_thread; set in every build so that the layout is one).
    std::atomic<std::thread::id> m_loop_thread{};
    // The wall clock less the monotonic one at the last walk of the timers.
    static constexpr std::int64_t kWallSlackUs = 1000;
    std::int64_t m_wall_offset = 0;
    Timer* m_timers = nullptr;
    std::uint32_t m_max_timers;
    std::uint32_t m_timers_used = 0;
    TCPConnection* m_connections = nullptr;
    std::uint32_t m_max_connections;
    // Pool indices of the connects that failed during the walk; room for
    // every connection, so that the walk allocates nothing.
    std::uint32_t* m_failed_connects = nullptr;
    std::uint32_t m_failed_connect_count = 0;
    // For each poll-list entry, the pool index of its connection as last
    // found (-1: none); checked against the socket before it is used.
    int* m_entry_connections = nullptr;
    std::uint64_t m_next_tick = 0;
    std::uint64_t m_poll_count = 0;
    std::uint64_t m_tick_count = 0;
    std::uint64_t m_missed_tick_count = 0;
    std::uint64_t m_high_commands_count = 0;
    std::uint64_t m_low_commands_count = 0;
};

}  // namespace ONX

#endif  // FRAMEWORK_COMMANDSCHEDULER_H_
