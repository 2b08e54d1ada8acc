#include "framework/CommandScheduler.h"

#include <cstdio>
#include <cstdlib>

#include "framework/CommandConsumer.h"
#include "framework/HandlerGuard.h"
#include "framework/NullPointerException.h"
#include "framework/SchedulerExceptions.h"
#include "framework/TCPConnection.h"
#include "framework/Timer.h"
#include "platform/Poller.h"
#include "platform/Resolver.h"
#include "platform/Socket.h"

namespace ONX {

namespace {

const logmask_t kDebugMask(1ULL << 7, 0, 0);  // bit 8
const logmask_t kAlwaysMask(0, 0, 0);

std::uint32_t checked_size(std::uint32_t size, const char* text, LogHandle& log_handle,
                           const void* object) {
    if (size == 0) {
        ONX_LOG_ERR(log_handle, 10534, object, text);
        throw InvalidListSizeException(__FILE__, __LINE__);
    }
    return size;
}

int poll_list_capacity(std::uint32_t connections) {
    const std::uint64_t capacity = static_cast<std::uint64_t>(connections) + 64;
    return capacity > 0x7fffffff ? 0x7fffffff : static_cast<int>(capacity);
}

}  // namespace

CommandScheduler::CommandScheduler(std::uint32_t consumers, std::uint32_t timers,
                                   std::uint32_t connections, const TimeSource& clock)
    : m_log_handle("CommandScheduler"),
      m_clock(clock),
      m_poll_list(poll_list_capacity(connections)),
      m_max_consumers(consumers),
      m_max_timers(timers),
      m_max_connections(connections) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
    checked_size(consumers, "Consumer list size cannot be zero", m_log_handle, this);
    checked_size(timers, "Timer list size cannot be zero", m_log_handle, this);
    checked_size(connections, "Connection list size cannot be zero", m_log_handle, this);
    m_poll_list.add_notifier(m_notifier.get_handle());
    const int timer_error = m_wakeup_timer.open();
    if (timer_error != 0) {
        throw PollException(__FILE__, __LINE__, timer_error);
    }
    m_poll_list.add_wakeup_timer(m_wakeup_timer.fd());
    m_consumers = new CommandConsumer*[m_max_consumers]();
    m_timers = new Timer[m_max_timers];
    for (std::uint32_t i = 0; i < m_max_timers; ++i) {
        m_timers[i].m_scheduler = this;
    }
    m_connections = new TCPConnection[m_max_connections];
    m_failed_connects = new std::uint32_t[m_max_connections];
    m_entry_connections = new int[m_poll_list.get_capacity()];
    for (int i = 0; i < m_poll_list.get_capacity(); ++i) {
        m_entry_connections[i] = -1;
    }
}

CommandScheduler::~CommandScheduler() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
    delete[] m_consumers;
    delete[] m_timers;
    delete[] m_connections;
    delete[] m_failed_connects;
    delete[] m_entry_connections;
}

void CommandScheduler::consumer_register(CommandConsumer* consumer) {
    if (m_consumer_count == m_max_consumers) {
        throw ConsumerListFullException(__FILE__, __LINE__);
    }
    for (std::uint32_t i = 0; i < m_max_consumers; ++i) {
        if (m_consumers[i] == consumer) {
            ONX_LOG_ERR(m_log_handle, 10531, this,
                        "An attempt has been made to register the same consuumer twice");
            throw ConsumerRegisteredException(__FILE__, __LINE__);
        }
    }
    for (std::uint32_t i = 0; i < m_max_consumers; ++i) {
        if (m_consumers[i] == nullptr) {
            m_consumers[i] = consumer;
            ++m_consumer_count;
            ONX_LOG_INFO(m_log_handle, kAlwaysMask, this,
                         "Consumer has registered, count = " << m_consumer_count);
            return;
        }
    }
    ONX_LOG_ERR(m_log_handle, 10530, this,
                "This scheduler can only handle [" << m_max_consumers << "] consumers");
    throw ConsumerListFullException(__FILE__, __LINE__);
}

void CommandScheduler::consumer_deregister(CommandConsumer* consumer) {
    if (consumer == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10528, this, "Null pointer detected in consumer_deregister()");
        throw NullPointerException(__FILE__, __LINE__);
    }
    if (m_consumer_count == 0) {
        ONX_LOG_ERR(m_log_handle, 10529, this, "Zero sized list detected in consumer_deregister()");
        throw ConsumerListEmptyException(__FILE__, __LINE__);
    }
    for (std::uint32_t i = 0; i < m_max_consumers; ++i) {
        if (m_consumers[i] == consumer) {
            m_consumers[i] = nullptr;
            --m_consumer_count;
            break;
        }
    }
    timer_delete_all(consumer);
    tcp_connection_delete_all(consumer);
    // The descriptors it registered go too: the walk of this very pass must
    // not call into a component that is gone.
    m_poll_list.delete_consumer(consumer);
    ONX_LOG_INF(m_log_handle, 10008, this,
                "Consumer has deregistered, count = " << m_consumer_count);
}

// The loop's wait reports the notifier once for each post (edge), so it is
// never read back; the gate posts it only for a loop that sleeps. No lock is
// taken, so a woken loop never waits for the thread that woke it.
void CommandScheduler::consumer_notification() {
    if (m_wakeup.notify()) {
        m_notifier.post();
    }
}

// Nothing is lost between the wait and this clear: a command queued before
// the flag is taken here is moved by this pass's command pass, whatever entry
// ended the wait; one queued later notifies again, and the next wait returns
// at once.
bool CommandScheduler::notifier_clear() {
    return m_wakeup.take();
}

Timer* CommandScheduler::timer_create(CommandConsumer* consumer) {
    for (std::uint32_t i = 0; i < m_timers_used; ++i) {
        if (!m_timers[i].assigned()) {
            m_timers[i].assign(consumer);
            return &m_timers[i];
        }
    }
    if (m_timers_used == m_max_timers) {
        ONX_LOG_ERR(m_log_handle, 10527, this,
                    "This scheduler can only handle [" << m_max_timers << "] timers");
        throw TimerListFullException(__FILE__, __LINE__);
    }
    Timer* timer = &m_timers[m_timers_used];
    timer->assign(consumer);
    ++m_timers_used;
    return timer;
}

void CommandScheduler::timer_delete(Timer* timer) {
    if (timer == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10528, this, "Null pointer detected in timer_delete()");
        throw NullPointerException(__FILE__, __LINE__);
    }
    timer->deassign();
}

void CommandScheduler::timer_delete_all(CommandConsumer* consumer) {
    for (std::uint32_t i = 0; i < m_timers_used; ++i) {
        if (m_timers[i].assigned() && m_timers[i].m_consumer == consumer) {
            m_timers[i].deassign();
        }
    }
}

TCPConnection* CommandScheduler::tcp_connection_create(CommandConsumer* consumer) {
    for (std::uint32_t i = 0; i < m_max_connections; ++i) {
        if (!m_connections[i].active()) {
            m_connections[i].activate(consumer, &m_poll_list);
            return &m_connections[i];
        }
    }
    ONX_LOG_ERR(m_log_handle, 10526, this,
                "This scheduler can only handle [" << m_max_connections << "] tcp connections");
    throw TCPConnectionListFullException(__FILE__, __LINE__);
}

void CommandScheduler::tcp_connection_delete(TCPConnection* connection) {
    if (connection == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10528, this, "Null pointer detected in tcp_connection_delete()");
        throw NullPointerException(__FILE__, __LINE__);
    }
    connection->deactivate();
}

void CommandScheduler::tcp_connection_delete_all(CommandConsumer* consumer) {
    for (std::uint32_t i = 0; i < m_max_connections; ++i) {
        if (m_connections[i].active() && m_connections[i].consumer() == consumer) {
            m_connections[i].deactivate();
        }
    }
}

void CommandScheduler::register_fd(int fd, int poll_type, CommandConsumer* consumer,
                                   WaitHandle handle) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "register_fd " << fd);
    m_poll_list.add_event(fd, handle, static_cast<PollList::POLL_TYPES>(poll_type), consumer);
}

void CommandScheduler::deregister_fd(int fd, int poll_type, WaitHandle handle) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "deregister_fd " << fd);
    m_poll_list.delete_event(fd, static_cast<PollList::POLL_TYPES>(poll_type), handle);
}

std::string CommandScheduler::thread_name() const {
    std::string name = "CommandScheduler of";
    const char* separator = " ";
    for (std::uint32_t i = 0; i < m_max_consumers; ++i) {
        if (m_consumers[i] != nullptr) {
            name += separator;
            name += m_consumers[i]->get_name();
            separator = ", ";
        }
    }
    return name;
}

void CommandScheduler::run() {
    m_loop_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    try {
        detect_events();
    } catch (...) {
        HandlerGuard::log_current(m_log_handle, this);
        for (std::uint32_t i = 0; i < m_max_consumers && m_consumer_count > 0; ++i) {
            // The destructor deregisters the consumer, emptying its slot.
            delete m_consumers[i];
        }
    }
    delete this;
}

void CommandScheduler::detect_events() {
    calculate_current_time();
    m_next_tick = m_current_time + kTickUs;
    m_next_wakeup = m_current_time + kFirstWakeupUs;
    while (m_consumer_count != 0) {
        std::int64_t timeout_us = calculate_next_timeout();
        const bool may_block = timeout_us != 0;
        int error = 0;
        int ready = 0;
        bool waited = false;
        if (may_block && m_spin.window_us() != 0) {
            waited = spin(&timeout_us, &ready, &error);
        }
        if (!waited) {
            // A notification that came before the producers could see the
            // loop asleep ends the wait at once.
            if (timeout_us != 0 && !m_wakeup.enter_sleep()) {
                timeout_us = 0;
            }
            ready = m_poll_list.wait(timeout_us, &error);
            m_wakeup.leave_sleep();
        }
        if (m_poll_list.timer_fired()) {
            m_armed_due = kNotArmed;
        }
        // Nothing but the time ended the wait: the loop is idle.
        m_quiet = ready == 0;
        const bool by_work = ready != 0 || m_wakeup.pending();
        if (ready >= 0) {
            // The wake-up timer stands for a time-out.
            process_win_events(ready == 0);
        } else if (error != platform::Poller::interrupted_error()) {
            ONX_LOG_ERR(m_log_handle, 10533, this,
                        "An error has occuredin poll(), errno = " << error);
            throw PollException(__FILE__, __LINE__, error);
        }
        ++m_poll_count;
        // A post that landed after the wait returned is not lost: clearing
        // it runs the command pass of this very pass.
        if (notifier_clear()) {
            m_poll_list.entry(0).revents |= PollList::FLAG_RDNORM;
        }
        m_pass_worked = false;
        calculate_current_time();
        if (may_block) {
            m_spin.wait_ended(m_current_time - m_wait_began, by_work);
        }
        process_timers();
        process_fds();
        if (m_pass_worked) {
            end_pass();
        }
    }
}

// Looks for work without sleeping, for at most the spin window and the wait's
// own time-out: a notification, a ready descriptor or the wake-up timer ends
// the spin. Meanwhile the loop counts as awake, so producers only flag their
// notifications; the blocking wait that may follow enters the sleep as ever,
// so no notification is lost between the two. True when the spin's last look
// stands for the wait (its result in *ready and *error); otherwise the wait
// follows with *timeout_us (0 when a notification came).
bool CommandScheduler::spin(std::int64_t* timeout_us, int* ready, int* error) {
    bool notified = false;
    std::int64_t spent = 0;
    const bool found = m_spin.spin(
        *timeout_us,
        [&] {
            if (m_wakeup.pending()) {
                notified = true;
                return true;
            }
            *ready = m_poll_list.wait(0, error);
            return *ready != 0 || m_poll_list.timer_fired();
        },
        &spent);
    if (notified) {
        *timeout_us = 0;
        return false;
    }
    if (found) {
        return true;
    }
    if (*timeout_us > 0) {
        *timeout_us = *timeout_us > spent ? *timeout_us - spent : 0;
    }
    return *timeout_us == 0;
}

void CommandScheduler::loop_thread_violated(const char* what) {
    std::fprintf(stderr, "CommandScheduler: %s off the scheduler's thread\n", what);
    std::abort();
}

// A pass that ran no code of a component gave them nothing to hand on.
void CommandScheduler::end_pass() {
    for (std::uint32_t i = 0; i < m_max_consumers && m_consumer_count > 0; ++i) {
        CommandConsumer* consumer = m_consumers[i];
        if (consumer != nullptr) {
            HandlerGuard::run(m_log_handle, this, consumer, [&] { consumer->process_pass_end(); });
        }
    }
}

void CommandScheduler::calculate_current_time() {
    m_timestamp = m_clock.wall_us();
    m_current_time = m_clock.monotonic_us();
    if (m_current_time >= m_next_wakeup) {
        // The 5 ms wake-up keeps its grid, however late this pass is.
        m_next_wakeup += ((m_current_time - m_next_wakeup) / kWakeupPeriodUs + 1) * kWakeupPeriodUs;
    }
}

// A busy loop's wait has no time limit: the wake-up timer, armed for the
// nearer of the next timer expiry and the next 5 ms wake-up, ends it. The
// timer is armed again only when that instant changes or it has fired, so a
// loop that is woken by its sockets and commands many times between two
// expiries pays for no timer set-up per wait. An idle loop, woken by nothing
// but the time, waits with a time limit instead: one call per wake-up.
std::int64_t CommandScheduler::calculate_next_timeout() {
    if (m_commands_pending && !m_commands_inhibited) {
        return 0;
    }
    const std::uint64_t due = m_next_timer_due < m_next_wakeup ? m_next_timer_due : m_next_wakeup;
    // A pass that ran no code of a component took next to no time since the
    // clock was read after the wait.
    const std::uint64_t now = m_pass_worked ? m_clock.monotonic_us() : m_current_time;
    m_wait_began = now;
    if (due <= now) {
        return 0;
    }
    const auto left = static_cast<std::int64_t>(due - now);
    if (m_quiet && m_armed_due == kNotArmed) {
        return left;
    }
    if (due != m_armed_due) {
        if (m_wakeup_timer.arm(left) != 0) {
            // Not armed: the wait keeps the time itself.
            m_armed_due = kNotArmed;
            return left;
        }
        m_armed_due = due;
    }
    return -1;
}

void CommandScheduler::process_timers() {
    if (m_current_time >= m_next_tick) {
        ++m_tick_count;
        const std::uint64_t missed = (m_current_time - m_next_tick) / kTickUs;
        m_missed_tick_count += missed;
        m_next_tick += (missed + 1) * kTickUs;
    }
    // No timer can be due before m_next_timer_due (each start lowers it), so
    // the walk is spared until then; unless the wall clock has moved against
    // the monotonic one, which moves the expiry of time-of-day timers.
    const std::int64_t offset =
        static_cast<std::int64_t>(m_timestamp) - static_cast<std::int64_t>(m_current_time);
    const bool wall_moved =
        offset - m_wall_offset > kWallSlackUs || m_wall_offset - offset > kWallSlackUs;
    if (m_current_time < m_next_timer_due && !wall_moved) {
        return;
    }
    m_wall_offset = offset;
    m_next_timer_due = ~0ULL;
    m_pass_worked = true;
    for (std::uint32_t i = 0; i < m_timers_used; ++i) {
        Timer& timer = m_timers[i];
        timer.process(m_current_time, m_timestamp);
        if (timer.running()) {
            timer_due(timer.due_monotonic(m_current_time, m_timestamp));
        }
    }
}

void CommandScheduler::process_commands(std::uint32_t limit) {
    for (std::uint32_t i = 0; i < m_max_consumers && m_consumer_count > 0; ++i) {
        if (m_consumers[i] != nullptr) {
            m_consumers[i]->dequeue_commands();
        }
    }
    // Nothing has run in this pass before the command pass unless the timers
    // did, so the clock read after the wait stands for its start.
    const std::uint64_t deadline =
        (m_pass_worked ? m_clock.monotonic_us() : m_current_time) + kCommandBudgetUs;
    const std::uint64_t commands_before = m_high_commands_count + m_low_commands_count;
    for (;;) {
        std::uint64_t total = 0;
        for (std::uint32_t i = 0; i < m_max_consumers && m_consumer_count > 0; ++i) {
            CommandConsumer* consumer = m_consumers[i];
            if (consumer == nullptr) {
                continue;
            }
            std::uint32_t left = 0;
            if (HandlerGuard::run(m_log_handle, this, consumer, [&] {
                    left = consumer->process_commands(limit, m_high_commands_count,
                                                      m_low_commands_count);
                })) {
                total += left;
            }
        }
        if (m_high_commands_count + m_low_commands_count != commands_before) {
            m_pass_worked = true;
        }
        if (total == 0) {
            m_commands_pending = false;
            return;
        }
        if (m_commands_inhibited || m_clock.monotonic_us() > deadline) {
            m_commands_pending = true;
            return;
        }
    }
}

void CommandScheduler::process_win_events(bool timed_out) {
    const int count = m_poll_list.get_no_fds();
    for (int i = 0; i < count; ++i) {
        PollList::PollFd& entry = m_poll_list.entry(i);
        const short found = m_poll_list.wait_revents(i);
        short flags = 0;
        if (entry.socket == PollList::NO_SOCKET) {
            // A plain handle is ready when signalled, and also when it failed,
            // so that its component hears of it.
            if (found != 0) {
                flags = PollList::FLAG_RDNORM;
            }
        } else if (m_poll_list.consumer(i) != nullptr) {
            if ((found & (platform::Poller::READABLE | platform::Poller::HANGUP)) != 0) {
                flags |= PollList::FLAG_RDNORM;
            }
            if ((found & platform::Poller::WRITABLE) != 0) {
                flags |= PollList::FLAG_WRNORM;
            }
            if ((found & platform::Poller::ERROR) != 0) {
                flags |= PollList::FLAG_ERR;
            }
        } else if (found != 0) {
            const int pool_index = entry_connection(i, entry.socket);
            if (pool_index >= 0) {
                flags = connection_flags(i, m_connections[pool_index], found);
            }
        }
        entry.revents = flags;
    }
    if (timed_out) {
        // A time-out stands for the wake-up timer: it gives a command pass.
        m_poll_list.entry(0).revents |= PollList::FLAG_RDNORM;
    }
}

bool CommandScheduler::process_fds() {
    m_failed_connect_count = 0;
    bool commands_ran = false;
    if (m_commands_pending && !m_commands_inhibited) {
        process_commands(kCommandLimit);
        commands_ran = true;
    }
    for (int i = 0; i < m_poll_list.get_no_fds();) {
        if (dispatch_entry(i, commands_ran)) {
            ++i;
        }
    }
    end_failed_connects();
    return true;
}

bool CommandScheduler::dispatch_entry(int index, bool& commands_ran) {
    const WaitHandle handle = m_poll_list.handle(index);
    const int socket = m_poll_list.entry(index).socket;
    CommandConsumer* consumer = m_poll_list.consumer(index);
    auto replaced = [&] {
        return index >= m_poll_list.get_no_fds() || m_poll_list.handle(index) != handle;
    };
    if (index != 0 && (m_poll_list.entry(index).revents &
                       (PollList::FLAG_RDNORM | PollList::FLAG_WRNORM | PollList::FLAG_ERR)) != 0) {
        m_pass_worked = true;
    }
    if ((m_poll_list.entry(index).revents & PollList::FLAG_RDNORM) != 0) {
        m_poll_list.entry(index).revents &= static_cast<short>(~PollList::FLAG_RDNORM);
        if (index == 0) {
            if (!commands_ran) {
                process_commands(kCommandLimit);
                commands_ran = true;
            }
        } else if (consumer != nullptr && socket == PollList::NO_SOCKET) {
            HandlerGuard::run(m_log_handle, this, consumer,
                              [&] { consumer->process_notification(handle); });
        } else if (consumer != nullptr) {
            HandlerGuard::run(m_log_handle, this, consumer,
                              [&] { consumer->process_fd_read(socket); });
        } else if (socket != PollList::NO_SOCKET) {
            const int pool_index = entry_connection(index, socket);
            if (pool_index >= 0) {
                connection_read(pool_index);
            }
        }
        if (replaced()) {
            return index >= m_poll_list.get_no_fds();
        }
    }
    if ((m_poll_list.entry(index).revents & PollList::FLAG_WRNORM) != 0) {
        if (consumer != nullptr) {
            HandlerGuard::run(m_log_handle, this, consumer,
                              [&] { consumer->process_fd_write(socket); });
        } else if (socket != PollList::NO_SOCKET) {
            const int pool_index = entry_connection(index, socket);
            if (pool_index >= 0) {
                connection_write(pool_index);
            }
        }
        if (replaced()) {
            return index >= m_poll_list.get_no_fds();
        }
    }
    if ((m_poll_list.entry(index).revents & PollList::FLAG_ERR) != 0) {
        if (consumer != nullptr) {
            HandlerGuard::run(m_log_handle, this, consumer,
                              [&] { consumer->process_fd_error(socket); });
        } else if (socket != PollList::NO_SOCKET) {
            const int pool_index = entry_connection(index, socket);
            if (pool_index >= 0) {
                connection_error(pool_index);
            }
        }
        if (replaced()) {
            return index >= m_poll_list.get_no_fds();
        }
    }
    return true;
}

// The pool index of an entry's connection is kept from pass to pass: an
// entry keeps its socket until it is removed, so the search of the pool is
// made only when the entry is new or has moved.
int CommandScheduler::entry_connection(int index, int socket) {
    const int cached = m_entry_connections[index];
    if (cached >= 0 && m_connections[cached].get_fd() == socket && m_connections[cached].active()) {
        return cached;
    }
    const int found = find_connection(socket);
    m_entry_connections[index] = found;
    return found;
}

int CommandScheduler::find_connection(int socket) const {
    for (std::uint32_t i = 0; i < m_max_connections; ++i) {
        if (m_connections[i].get_fd() == socket && m_connections[i].active()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

short CommandScheduler::connection_flags(int index, const TCPConnection& connection,
                                         short readiness) {
    using platform::Socket;
    Socket::NetworkEvents found{};
    if (!connection.get_network_events(readiness, &found)) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "get_network_events() was unsuccessful");
        return 0;
    }
    const std::string& host = connection.m_host;
    const std::uint16_t port = connection.m_port;
    short flags = 0;
    if ((found.events & Socket::CLOSE) != 0) {
        flags |= PollList::FLAG_RDNORM;
    }
    if ((found.events & Socket::ACCEPT) != 0) {
        if (found.error[Socket::ACCEPT_INDEX] != 0) {
            flags |= PollList::FLAG_ERR;
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "********* ACCEPT ERROR on " << host << ", " << port);
        } else if (connection.get_state() == LISTENING) {
            flags |= PollList::FLAG_RDNORM;
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "********* Change ACCEPT to POLLRDNORM on " << host << ", " << port);
        }
    }
    if ((found.events & Socket::CONNECT) != 0) {
        if (found.error[Socket::CONNECT_INDEX] != 0) {
            flags |= PollList::FLAG_ERR;
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "********* CONNECT ERROR for " << host << ", " << port);
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "Setting POLLERR in event word " << index);
        } else {
            flags |= PollList::FLAG_CONNECT;
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "********* FD_CONNECT for " << host << ", " << port);
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "Setting POLLCONNECT in event word " << index);
        }
    }
    if ((found.events & Socket::READ) != 0) {
        if (found.error[Socket::READ_INDEX] != 0) {
            flags |= PollList::FLAG_ERR;
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "********* READ ERROR for " << host << ", " << port);
        } else {
            flags |= PollList::FLAG_RDNORM;
        }
    }
    if ((found.events & Socket::WRITE) != 0) {
        if (found.error[Socket::WRITE_INDEX] != 0) {
            flags |= PollList::FLAG_ERR;
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "********* WRITE ERROR");
        } else {
            flags |= PollList::FLAG_WRNORM;
        }
    }
    return flags;
}

void CommandScheduler::connection_read(int pool_index) {
    TCPConnection& connection = m_connections[pool_index];
    switch (connection.get_state()) {
        case CONNECTED:
        case FLOW_CONTROLLED:
            consumer_tcp_read(connection.consumer(), &connection);
            break;
        case LISTENING:
            accept_connection(connection);
            break;
        default:
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "Read by connection " << pool_index
                                                << ". State = " << connection.get_state()
                                                << ". Connection = " << connection.m_host << ", "
                                                << connection.m_port);
            break;
    }
}

void CommandScheduler::connection_write(int pool_index) {
    TCPConnection& connection = m_connections[pool_index];
    CommandConsumer* consumer = connection.consumer();
    if (connection.get_state() != CONNECTING) {
        HandlerGuard::run(m_log_handle, this, consumer,
                          [&] { consumer->process_tcp_write(&connection); });
        return;
    }
    if (connection.get_socket_error() != 0 || connection.connected_to_itself()) {
        note_failed_connect(pool_index);
        return;
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Connecting from POLL WRITE " << pool_index << ", " << connection.m_host << ", "
                                                << connection.m_port);
    connection.connected();
    consumer_tcp_connected(consumer, &connection, true);
}

void CommandScheduler::connection_error(int pool_index) {
    TCPConnection& connection = m_connections[pool_index];
    CommandConsumer* consumer = connection.consumer();
    if (HandlerGuard::run(m_log_handle, this, consumer,
                          [&] { consumer->process_tcp_error(&connection); }) &&
        connection.active() && connection.get_state() == CONNECTING) {
        note_failed_connect(pool_index);
    }
}

void CommandScheduler::note_failed_connect(int pool_index) {
    const auto noted = static_cast<std::uint32_t>(pool_index);
    for (std::uint32_t i = 0; i < m_failed_connect_count; ++i) {
        if (m_failed_connects[i] == noted) {
            return;
        }
    }
    m_failed_connects[m_failed_connect_count++] = noted;
}

// Every connection waiting on the listener is taken in one pass, so that a
// burst of connects (as many as the pool holds) never waits for later passes
// while the listener's queue overflows. With no pooled connection free, one
// waiting connection is refused per pass.
void CommandScheduler::accept_connection(TCPConnection& listener) {
    for (;;) {
        TCPConnection* free = nullptr;
        for (std::uint32_t i = 0; i < m_max_connections && free == nullptr; ++i) {
            if (!m_connections[i].active()) {
                free = &m_connections[i];
            }
        }
        if (free == nullptr) {
            listener.accept(true);
            return;
        }
        const int socket = listener.accept(false);
        if (socket == platform::Socket::NONE) {
            // Nothing more was waiting, or the peer had gone: the accept
            // failure is the listener's to log.
            return;
        }
        free->activate(listener.consumer(), &m_poll_list, socket);
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        if (platform::Socket::peer_address(socket, &address, &port) == 0) {
            free->m_host = platform::Resolver::dotted(address);
            free->m_port = port;
        }
        consumer_tcp_accepted(listener.consumer(), &listener, free);
        // The handler may have closed the listener.
        if (!listener.active() || listener.get_state() != LISTENING) {
            return;
        }
    }
}

// Each connect that failed during the walk is closed, then reported. A
// component's handler may already have closed or returned the connection.
void CommandScheduler::end_failed_connects() {
    for (std::uint32_t i = 0; i < m_failed_connect_count; ++i) {
        TCPConnection& connection = m_connections[m_failed_connects[i]];
        if (!connection.active()) {
            continue;
        }
        if (connection.get_state() == CONNECTING) {
            connection.disconnect();
        } else if (connection.get_state() != DISCONNECTED) {
            continue;
        }
        consumer_tcp_connected(connection.consumer(), &connection, false);
    }
    m_failed_connect_count = 0;
}

void CommandScheduler::consumer_tcp_connected(CommandConsumer* consumer, TCPConnection* connection,
                                              bool ok) {
    HandlerGuard::run(m_log_handle, this, consumer,
                      [&] { consumer->process_tcp_connected(connection, ok); });
}

void CommandScheduler::consumer_tcp_read(CommandConsumer* consumer, TCPConnection* connection) {
    HandlerGuard::run(m_log_handle, this, consumer,
                      [&] { consumer->process_tcp_read(connection); });
}

void CommandScheduler::consumer_tcp_accepted(CommandConsumer* consumer, TCPConnection* listening,
                                             TCPConnection* accepted) {
    HandlerGuard::run(m_log_handle, this, consumer,
                      [&] { consumer->process_tcp_accepted(listening, accepted); });
}

}  // namespace ONX
