/*
 * A component driven by a CommandScheduler: start() builds a scheduler and runs it on a new thread
 * or on the caller's, start_as_child() joins one that exists, and both go through start_on(),
 * which registers, builds the interfaces and queues process_startup. Other threads append commands
 * to the remote high and low queues under m_mutex and wake the scheduler; dequeue_commands() moves
 * them onto the local queues, and process_commands() runs the high ones before the low. stop(),
 * queued by shutdown(), sets m_stopped, and process_commands() then deletes the consumer. The
 * process_* hooks are for subclasses; most defaults log error 10500.
 */
#include "framework/CommandConsumer.h"

#include <memory>

#include "framework/ArgCommand.h"
#include "framework/CommandProducer.h"
#include "framework/CommandScheduler.h"
#include "framework/ConsumerExceptions.h"
#include "framework/MutexGuard.h"
#include "framework/Notifier.h"
#include "framework/Repository.h"
#include "framework/Timer.h"

namespace ONX {

namespace {
const logmask_t kMask(1ULL << 4, 0, 0);          // bit 5
const logmask_t kTcpErrorMask(1ULL << 3, 0, 0);  // bit 4
const logmask_t kSchedulerCreationMask(10000, 0, 0);
const logmask_t kAlwaysMask(0, 0, 0);
}  // namespace

// Nothing is tied to a scheduler yet; the scheduler, the interfaces and the producers come with
// start() or start_as_child().
CommandConsumer::CommandConsumer(std::string name, bool register_interfaces, std::uint32_t reserved)
    : m_log_handle("CommandConsumer"),
      m_repository(Repository::instance()),
      m_register_interfaces(register_interfaces),
      m_name(std::move(name)),
      m_reserved(reserved) {
    ONX_LOG_DEBUG(m_log_handle, kMask, this, "Constructing");
}

// Producers are marked dead first, so that no other thread can append once the remote queues are
// cleared; then the consumer is deregistered from the scheduler. Every exception is swallowed,
// since a destructor must not throw.
CommandConsumer::~CommandConsumer() {
    try {
        ONX_LOG_DEBUG(m_log_handle, kMask, this, "Destructing");
        std::list<bool> results;
        inhibit_producers(results);
        if (m_scheduler != nullptr && m_registered) {
            m_scheduler->consumer_deregister(this);
        }
        {
            // No producer reaches this consumer any more; a thread that was
            // queueing has left the remote queues by now.
            MutexGuard guard(m_mutex);
            m_remote_high_queue.clear();
            m_remote_low_queue.clear();
        }
        // The local queues are used without m_mutex throughout this class, so no lock is taken
        // here.
        m_local_low_queue.clear();
        m_local_high_queue.clear();
    } catch (...) {
    }
}

// Logs ERR 10500 with the given text; a failure of the log itself is swallowed, so a default hook
// never throws into its caller.
void CommandConsumer::not_overridden(const char* text) {
    try {
        ONX_LOG_ERR(m_log_handle, 10500, this, text);
    } catch (...) {
    }
}

void CommandConsumer::process_startup() {
    not_overridden("The derived class has not overridden process_startup()");
}
void CommandConsumer::process_shutdown() {
    not_overridden("The derived class has not overridden process_shutdown()");
}
void CommandConsumer::process_timeout(Timer*, std::uint32_t) {
    not_overridden("The derived class has not overridden process_timeout()");
}
void CommandConsumer::process_tcp_read(TCPConnection*) {
    not_overridden("The derived class has not overridden process_tcp_read()");
}
void CommandConsumer::process_tcp_write(TCPConnection*) {
    not_overridden("The derived class has not overridden process_tcp_write()");
}
// Unlike most defaults this is no error 10500, only an INFO line under kTcpErrorMask.
void CommandConsumer::process_tcp_error(TCPConnection*) {
    try {
        ONX_LOG_INFO(m_log_handle, kTcpErrorMask, this, "Tcp socket fd error");
    } catch (...) {
    }
}
void CommandConsumer::process_tcp_connected(TCPConnection*, bool) {
    not_overridden("The derived class has not overridden process_tcp_connected()");
}
void CommandConsumer::process_tcp_accepted(TCPConnection*, TCPConnection*) {
    not_overridden("The derived class has not overridden process_tcp_accepted()");
}
void CommandConsumer::process_tcp_message(TCPConnection*, TCPMessage*) {
    not_overridden("The derived class has not overridden process_tcp_message()");
}
// The default offers no interfaces, so start_on() registers and keeps no producers.
InterfaceMap CommandConsumer::create_interfaces() {
    return InterfaceMap();
}
void CommandConsumer::process_fd_read(int) {
    not_overridden("The derived class has not overridden process_fd_read()");
}
void CommandConsumer::process_fd_write(int) {
    not_overridden("The derived class has not overridden process_fd_write()");
}
void CommandConsumer::process_fd_error(int) {
    not_overridden("The derived class has not overridden process_fd_error()");
}
void CommandConsumer::process_notification(WaitHandle) {
    not_overridden("The derived class has not overridden process_notification()");
}
// Empty default; unlike most hooks it logs nothing.
void CommandConsumer::process_pass_end() {}

// The scheduler gets 1, 1000 and 10 as its consumers, timers and connections.
InterfaceMap CommandConsumer::start(bool own_thread) {
    return start(1, 1000, 10, own_thread);
}

InterfaceMap CommandConsumer::start(std::uint32_t consumers, std::uint32_t timers,
                                    std::uint32_t connections, bool own_thread) {
    ONX_LOG_INF(m_log_handle, 10007, this, "Starting");
    // m_scheduler is the started mark: a second start() throws ConsumerStartedException before
    // anything is built.
    if (m_scheduler != nullptr) {
        ONX_LOG_ERR(m_log_handle, 10502, this, "This consumer has already been started");
        throw ConsumerStartedException(__FILE__, __LINE__);
    }
    ONX_LOG_INFO(m_log_handle, kSchedulerCreationMask, this,
                 "No scheduler currently exists. Creating scheduler.");
    CommandScheduler* scheduler =
        new CommandScheduler(consumers, timers, connections, *m_time_source);
    // Set before start_on(), so the process_startup command it queues also wakes the scheduler
    // through notify_scheduler().
    m_scheduler = scheduler;
    InterfaceMap interfaces = start_on(scheduler);
    // From here on the component may stop and delete itself at any moment:
    // only locals are used.
    if (own_thread) {
        scheduler->start();
    } else {
        scheduler->run();
    }
    // interfaces is a local copy, so returning it touches nothing of a consumer that may already
    // be gone.
    return interfaces;
}

// Joins a scheduler that already exists and starts no thread for it; a null scheduler is refused
// before the already-started check.
InterfaceMap CommandConsumer::start_as_child(CommandScheduler* scheduler) {
    ONX_LOG_INF(m_log_handle, 10007, this, "Starting");
    if (scheduler == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10504, this, "This consumer does not yet have a scheduler");
        throw NoSchedulerException(__FILE__, __LINE__);
    }
    if (m_scheduler != nullptr) {
        ONX_LOG_ERR(m_log_handle, 10502, this, "This consumer has already been started");
        throw ConsumerStartedException(__FILE__, __LINE__);
    }
    m_scheduler = scheduler;
    return start_on(scheduler);
}

// The consumer is registered, and m_registered set, before create_interfaces() runs, so a subclass
// may create timers or connections there because those calls pass check_registered().
// process_startup goes to the remote high queue, so it runs before the low commands taken in the
// same pass.
InterfaceMap CommandConsumer::start_on(CommandScheduler* scheduler) {
    scheduler->consumer_register(this);
    m_registered = true;
    InterfaceMap interfaces = create_interfaces();
    for (const auto& entry : interfaces) {
        // With registration off, the interfaces are still returned to the caller and kept as
        // producers.
        if (m_register_interfaces) {
            register_interface(entry.first, entry.second);
        }
        // Kept either way: the destructor must mark every producer dead.
        m_producers.emplace(entry.first, SmartPointer<CommandProducer>(entry.second));
    }
    queue_priority_command(
        new NoArgCommand<CommandConsumer>(this, &CommandConsumer::process_startup));
    return interfaces;
}

void CommandConsumer::register_interface(const std::string& interface_name,
                                         const SmartPointer<Interface>& interface) {
    // A refusal throws RegisterInterfaceException out of start_on(), before process_startup is
    // queued.
    if (!m_repository->register_interface(m_name, interface_name, interface)) {
        ONX_LOG_ERR(m_log_handle, 10505, this,
                    "Failed to registed the interface with the Repository");
        throw RegisterInterfaceException(__FILE__, __LINE__);
    }
}

void CommandConsumer::deregister_interface(const std::string& component_name,
                                           const std::string& interface_name) {
    // The component name is the caller's; stop() passes m_name for each kept producer.
    if (!m_repository->deregister_interface(component_name, interface_name)) {
        ONX_LOG_ERR(m_log_handle, 10506, this,
                    "Failed to deregisted the interface with the Repository");
        throw DeregisterInterfaceException(__FILE__, __LINE__);
    }
}

// stop goes to the head of the local high queue, ahead of every high command already there; like
// the other local-queue writes it takes no m_mutex.
void CommandConsumer::shutdown() {
    check_registered();
    m_local_high_queue.write_head(new NoArgCommand<CommandConsumer>(this, &CommandConsumer::stop));
    m_scheduler->consumer_notification();
}

// Runs process_shutdown(), withdraws the interfaces it registered, then sets m_stopped; when
// stop() runs as a command, process_commands() deletes the consumer as soon as it returns. A
// failing deregistration throws before m_stopped is set, so the consumer is then not deleted.
void CommandConsumer::stop() {
    if (m_scheduler == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10503, this, "This consumer has not yet been started");
        throw ConsumerNotStartedException(__FILE__, __LINE__);
    }
    ONX_LOG_INF(m_log_handle, 10001, this, "Stopping");
    process_shutdown();
    if (m_register_interfaces) {
        for (const auto& entry : m_producers) {
            deregister_interface(m_name, entry.first);
        }
    }
    m_stopped = true;
}

void CommandConsumer::inhibit_producers(std::list<bool>& results) {
    ONX_LOG_DEBUG(m_log_handle, kMask, this, "Inhibiting Producers");
    for (auto& entry : m_producers) {
        results.push_back(entry.second->consumer_is_dead());
    }
}

CommandScheduler* CommandConsumer::get_scheduler() {
    // Before start there is no scheduler, so this throws NoSchedulerException rather than
    // returning a null pointer.
    if (m_scheduler == nullptr) {
        ONX_LOG_ERR(m_log_handle, 10504, this, "This consumer does not yet have a scheduler");
        throw NoSchedulerException(__FILE__, __LINE__);
    }
    return m_scheduler;
}

// The scheduler is woken after the queue's lock is released, so that the
// woken loop does not wait for it. The consumer cannot be destroyed in
// between: its destructor waits for the producer this call comes through.
void CommandConsumer::queue_priority_command(Command* command) {
    {
        MutexGuard guard(m_mutex);
        // A null command throws NoCommandException with the queue unchanged; m_mutex is released
        // as the guard unwinds.
        if (command == nullptr) {
            ONX_LOG_ERR(m_log_handle, 10507, this, "Null command detected");
            throw NoCommandException(__FILE__, __LINE__);
        }
        // High commands keep their order among themselves, because each goes to the tail.
        m_remote_high_queue.write_tail(command);
        mark_remote_waiting();
    }
    notify_scheduler();
}

// With notify false the command waits until something else wakes the scheduler; the DEBUG line
// counts the low queue under the lock.
void CommandConsumer::queue_command(Command* command, bool notify) {
    {
        MutexGuard guard(m_mutex);
        if (command == nullptr) {
            ONX_LOG_ERR(m_log_handle, 10507, this, "Null command detected");
            throw NoCommandException(__FILE__, __LINE__);
        }
        m_remote_low_queue.write_tail(command);
        mark_remote_waiting();
        ONX_LOG_DEBUG(m_log_handle, kMask, this,
                      "[" << m_remote_low_queue.count() << "] commands in REMOTE_LOW_QUEUE");
    }
    if (notify) {
        notify_scheduler();
    }
}

// Under m_mutex. A flag already set needs no store: the earlier append's
// store, made under this lock before, orders this append against the
// scheduler's reading as well (see dequeue_commands), and while the flag is
// set no pass has taken the queues since. So a burst of appends pays for one
// sequentially consistent store (an exchange on x86), not one each.
void CommandConsumer::mark_remote_waiting() {
    if (!m_remote_waiting.load(std::memory_order_relaxed)) {
        m_remote_waiting.store(true, std::memory_order_seq_cst);
    }
}

void CommandConsumer::notify_scheduler() {
    // Commands queued before start wait for the loop's first pass.
    if (m_scheduler != nullptr) {
        m_scheduler->consumer_notification();
    }
}

// Jumps ahead of every queued high command; it needs a started consumer, since m_scheduler is
// called directly.
void CommandConsumer::queue_local_command_head(Command* command) {
    m_local_high_queue.write_head(command);
    m_scheduler->consumer_notification();
}

// Same as the head variant, but it goes behind the high commands already queued.
void CommandConsumer::queue_local_command_tail(Command* command) {
    m_local_high_queue.write_tail(command);
    m_scheduler->consumer_notification();
}

// A pass with nothing queued from other threads takes no lock: the flag is
// set under the lock after each append and cleared under it here, so a false
// reading means that every command appended before it was dequeued by an
// earlier pass. An append that this reading misses notifies after it: either
// its notification is still to be taken and makes the next wait return at
// once, or notify() found the one this pass has taken. In that case the
// append's store and this load, with the gate's look and take, are the
// store-buffering shape that WakeupGate describes, and only their being all
// sequentially consistent makes this load see the append (with acquire and
// release both could miss, and the command would wait for the 5 ms wake-up).
// With its DEBUG line on, the dequeue is made (and logged) on every pass as
// before.
void CommandConsumer::dequeue_commands() {
    if (!m_remote_waiting.load(std::memory_order_seq_cst) && !m_log_handle.passes(kMask)) {
        m_dequeued_last = 0;
        return;
    }
    MutexGuard guard(m_mutex);
    // Cleared under the lock before the queues are taken, so an append made afterwards sets it
    // again and is not missed.
    m_remote_waiting.store(false, std::memory_order_relaxed);
    // Counted before the move: 2 high and 3 remote low commands give 5, and m_dequeued_max keeps
    // the largest such count.
    m_dequeued_last =
        static_cast<std::int32_t>(m_remote_high_queue.count() + m_remote_low_queue.count());
    // Each remote queue goes after the local commands of its own priority, so local commands
    // already waiting run first.
    m_local_high_queue.write_tail(&m_remote_high_queue);
    m_local_low_queue.write_tail(&m_remote_low_queue);
    if (m_dequeued_last > m_dequeued_max) {
        m_dequeued_max = m_dequeued_last;
    }
    ONX_LOG_DEBUG(m_log_handle, kMask, this,
                  "DEQUEUING, [" << m_dequeued_last << "] commands in LOCAL");
}

void CommandConsumer::dequeue_priority_only() {
    // Takes only the high queue and leaves m_remote_waiting set, so the next dequeue_commands()
    // still finds the low commands.
    MutexGuard guard(m_mutex);
    m_local_high_queue.write_tail(&m_remote_high_queue);
}

std::uint32_t CommandConsumer::process_commands(std::uint32_t limit, std::uint64_t& high_count,
                                                std::uint64_t& low_count) {
    // n is fixed before the loop, so commands queued meanwhile by a running command wait for the
    // next call, and limit bounds each queue separately: with limit 10, 3 high and 20 low, first 3
    // high and then 10 low commands run, and 10 are counted as left.
    std::uint32_t n = m_local_high_queue.count() < limit ? m_local_high_queue.count() : limit;
    for (std::uint32_t i = 0; i < n; ++i) {
        Command* command = m_local_high_queue.read_head();
        if (command == nullptr) {
            break;
        }
        {
            // Deleted whether it returns or throws.
            std::unique_ptr<Command> owned(command);
            owned->execute();
        }
        ++high_count;
        // Once a command has stopped the consumer it is deleted here; nothing of it is touched
        // afterwards, and 0 is returned as for empty queues.
        if (m_stopped) {
            delete this;
            return 0;
        }
    }
    n = m_local_low_queue.count() < limit ? m_local_low_queue.count() : limit;
    // Checked before each low command, so one that inhibits commands keeps the rest waiting; the
    // high queue is not inhibited.
    for (std::uint32_t i = 0; i < n && !m_commands_inhibited; ++i) {
        Command* command = m_local_low_queue.read_head();
        {
            std::unique_ptr<Command> owned(command);
            owned->execute();
        }
        ++low_count;
        if (m_stopped) {
            delete this;
            return 0;
        }
    }
    // The low backlog after this call; m_queue_max keeps the largest seen.
    m_queue_now = static_cast<std::int32_t>(m_local_low_queue.count());
    if (m_queue_now > m_queue_max) {
        m_queue_max = m_queue_now;
    }
    // The commands still waiting locally, high and low together.
    return m_local_high_queue.count() + static_cast<std::uint32_t>(m_queue_now);
}

// Ignored before start; a refusal is logged as ERR 10205 with the level the thread has now.
void CommandConsumer::set_thread_priority(short priority) {
    if (m_scheduler == nullptr) {
        return;
    }
    if (m_scheduler->set_thread_priority(priority) < 0) {
        ONX_LOG_ERR(m_log_handle, 10205, this,
                    "Failed to set thread priority for thread belonging to "
                        << m_name << ". Current priority is " << m_scheduler->get_thread_priority()
                        << ". Couldn't set to " << priority);
    }
}

void CommandConsumer::set_thread_affinity(unsigned short ideal_processor,
                                          unsigned short affinity_mask) {
    if (m_scheduler == nullptr) {
        return;
    }
    ONX_LOG_INFO(m_log_handle, kAlwaysMask, this,
                 "Setting thread affinity for component: " << m_name
                                                           << ", ideal: " << ideal_processor
                                                           << ", affinity: " << affinity_mask);
    // A refusal is logged as ERR 10206 with the scheduler's last error code.
    if (m_scheduler->set_thread_affinity(ideal_processor, affinity_mask) < 0) {
        ONX_LOG_ERR(m_log_handle, 10206, this,
                    "Failed to set thread affinity for thread belonging to "
                        << m_name << ", errno: " << m_scheduler->last_error());
    }
}

// m_registered is set by start_on(); every scheduler call below passes through this check.
void CommandConsumer::check_registered() const {
    if (!m_registered) {
        ONX_LOG_ERR(m_log_handle, 10501, this, "This consumer currently has no scheduler !");
        throw NotYetRegisteredException(__FILE__, __LINE__);
    }
}

Timer* CommandConsumer::timer_create() {
    check_registered();
    return m_scheduler->timer_create(this);
}

void CommandConsumer::timer_delete(Timer* timer) {
    check_registered();
    m_scheduler->timer_delete(timer);
}

TCPConnection* CommandConsumer::tcp_connection_create() {
    check_registered();
    return m_scheduler->tcp_connection_create(this);
}

void CommandConsumer::tcp_connection_delete(TCPConnection* connection) {
    check_registered();
    m_scheduler->tcp_connection_delete(connection);
}

void CommandConsumer::register_fd(int fd, int poll_type, WaitHandle handle) {
    check_registered();
    m_scheduler->register_fd(fd, poll_type, this, handle);
}

void CommandConsumer::deregister_fd(int fd, int poll_type) {
    check_registered();
    m_scheduler->deregister_fd(fd, poll_type, fd);
}

void CommandConsumer::register_notifier(const Notifier& notifier) {
    check_registered();
    // A notifier is a read registration with no socket, keyed by its handle; deregister_notifier()
    // passes the same handle to undo it.
    m_scheduler->register_fd(PollList::NO_SOCKET, PollList::POLL_READ, this, notifier.get_handle());
}

void CommandConsumer::deregister_notifier(const Notifier& notifier) {
    check_registered();
    m_scheduler->deregister_fd(PollList::NO_SOCKET, PollList::POLL_READ, notifier.get_handle());
}

void CommandConsumer::inhibit_commands(bool inhibit) {
    check_registered();
    // Tells the scheduler and keeps its own flag, which stops the low loop of process_commands().
    m_scheduler->inhibit_commands(inhibit);
    m_commands_inhibited = inhibit;
}

void CommandConsumer::clear_queued_high_remote_commands() {
    // The remote queues take m_mutex, since other threads append to them.
    MutexGuard guard(m_mutex);
    m_remote_high_queue.clear();
}

void CommandConsumer::clear_queued_low_remote_commands() {
    MutexGuard guard(m_mutex);
    m_remote_low_queue.clear();
}

void CommandConsumer::clear_queued_high_local_commands() {
    m_local_high_queue.clear();
}

void CommandConsumer::clear_queued_low_local_commands() {
    m_local_low_queue.clear();
    // The low backlog is gone, so its count goes back to 0 too.
    m_queue_now = 0;
}

std::uint64_t CommandConsumer::get_scheduler_poll_count() const {
    // Each getter throws NotYetRegisteredException before start_on() has run.
    check_registered();
    return m_scheduler->get_poll_count();
}
std::uint64_t CommandConsumer::get_scheduler_tick_count() const {
    check_registered();
    return m_scheduler->get_tick_count();
}
std::uint64_t CommandConsumer::get_scheduler_missed_tick_count() const {
    check_registered();
    return m_scheduler->get_missed_tick_count();
}
std::uint64_t CommandConsumer::get_scheduler_timestamp() const {
    check_registered();
    return m_scheduler->get_timestamp();
}
std::uint64_t CommandConsumer::get_scheduler_high_commands_count() const {
    check_registered();
    return m_scheduler->get_high_commands_count();
}
std::uint64_t CommandConsumer::get_scheduler_low_commands_count() const {
    check_registered();
    return m_scheduler->get_low_commands_count();
}

}  // namespace ONX
