#ifndef FRAMEWORK_COMMANDCONSUMER_H_
#define FRAMEWORK_COMMANDCONSUMER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "framework/Command.h"
#include "framework/CommandQueue.h"
#include "framework/Exception.h"
#include "framework/Interface.h"
#include "framework/LogHandle.h"
#include "framework/Mutex.h"
#include "framework/PollList.h"
#include "framework/SmartPointer.h"
#include "framework/TimeSource.h"

namespace ONX {

class CommandProducer;
class CommandScheduler;
class Notifier;
class Repository;
class TCPConnection;
class TCPMessage;
class Timer;

using InterfaceMap = std::map<std::string, SmartPointer<Interface>>;

// Base of every component. A component is served by exactly one scheduler
// thread and receives all its work there: socket, handle and timer events
// through the virtual handlers below, and commands that other threads (or the
// component itself) queue through its interfaces. Other threads never call a
// component directly: they queue commands through the CommandProducer
// interfaces that create_interfaces returns and that start registers in the
// repository. A component is created on the heap, started once, and deletes
// itself after the command in which it stopped.
class CommandConsumer {
public:
    // Starts the component on a new scheduler (1 consumer, 1,000 timers, 10
    // connections). With own_thread the loop runs on a new thread and start
    // returns at once; without, the calling thread runs the loop and start
    // returns when the component has gone. The interfaces returned stay valid
    // objects after the component is gone (they then refuse commands). The
    // component's process_startup runs as the first high-priority command.
    InterfaceMap start(bool own_thread);
    InterfaceMap start(std::uint32_t consumers, std::uint32_t timers, std::uint32_t connections,
                       bool own_thread);

    // Joins a running scheduler instead of creating one.
    InterfaceMap start_as_child(CommandScheduler* scheduler);

    // On the component's thread: makes the stop run before every other queued
    // command, at the next command pass.
    void shutdown();

    // Marks every interface's producer dead; one result (true) per producer.
    void inhibit_producers(std::list<bool>& results);

    // On the component's thread: priority of its scheduler thread (a value of
    // -15, -2, -1, 0, 1, 2 or 15, from idle to time-critical) and affinity
    // (ideal processor 1 to 64, 0 leaves it; mask of processors 0 to 15, 0
    // leaves it). A refusal is logged.
    void set_thread_priority(short priority);
    void set_thread_affinity(unsigned short ideal_processor, unsigned short affinity_mask);

    const std::string& get_name() const { return m_name; }

protected:
    CommandConsumer(std::string name, bool register_interfaces, std::uint32_t reserved);
    virtual ~CommandConsumer();
    CommandConsumer(const CommandConsumer&) = delete;
    CommandConsumer& operator=(const CommandConsumer&) = delete;

    // Handlers, called on the component's thread inside the handler guard.
    // Those a component does not override log ERR_10500.
    virtual void process_startup();
    virtual void process_shutdown();
    virtual void process_timeout(Timer* timer, std::uint32_t missed);
    virtual void process_tcp_read(TCPConnection* connection);
    virtual void process_tcp_write(TCPConnection* connection);
    virtual void process_tcp_error(TCPConnection* connection);
    virtual void process_tcp_connected(TCPConnection* connection, bool ok);
    virtual void process_tcp_accepted(TCPConnection* listening, TCPConnection* accepted);
    virtual void process_tcp_message(TCPConnection* connection, TCPMessage* message);
    // The component's interfaces; each must be a CommandProducer.
    virtual InterfaceMap create_interfaces();
    virtual void process_fd_read(int fd);
    virtual void process_fd_write(int fd);
    virtual void process_fd_error(int fd);
    // Receives every exception that escapes a handler or a command.
    virtual void process_unhandled_exception(Exception& exception) = 0;
    virtual void process_notification(WaitHandle handle);
    // At the end of every pass of the scheduler's loop that ran a command, a
    // handler or a timer, after all of them: for work a component gathers
    // during a pass and hands on once (waking another thread once for all of
    // it, say). Does nothing unless overridden.
    virtual void process_pass_end();

    // On the component's thread: deregisters the interfaces; the component is
    // deleted right after the command that is running (or the next one, when
    // called from a handler).
    void stop();

    CommandScheduler* get_scheduler();

    // Before start: the clocks of the scheduler start creates (the system's
    // by default). The source must outlive the scheduler.
    void set_time_source(const TimeSource& source) { m_time_source = &source; }

    // Append to the remote high (always waking the scheduler) or low queue.
    // A null command logs ERR_10507 and throws NoCommandException. From the
    // component's own thread, or from another one only while the component
    // cannot go away before the call returns: the wake-up comes after the
    // command is queued, and a stop that runs in between deletes the
    // component and its scheduler under the caller. Other threads therefore
    // post through a CommandProducer, whose lock holds the destructor back.
    void queue_priority_command(Command* command);
    void queue_command(Command* command, bool notify);

    // The component's own thread: the head or tail of the local high queue.
    void queue_local_command_head(Command* command);
    void queue_local_command_tail(Command* command);

    // The command pass: runs at most limit high-priority commands, then (unless
    // inhibited) at most limit low-priority ones, counting them. Returns the
    // commands still waiting, or 0 when the component deleted itself.
    std::uint32_t process_commands(std::uint32_t limit, std::uint64_t& high_count,
                                   std::uint64_t& low_count);

    std::int32_t get_dequeued_max() const { return m_dequeued_max; }
    std::int32_t get_dequeued_last() const { return m_dequeued_last; }
    std::int32_t get_queue_now() const { return m_queue_now; }
    std::int32_t get_queue_max() const { return m_queue_max; }

    // Forwarded to the scheduler; before start they log ERR_10501 and throw
    // NotYetRegisteredException.
    Timer* timer_create();
    void timer_delete(Timer* timer);
    // Borrows a connection of the scheduler's pool (DISCONNECTED, ready to
    // connect or listen) and gives it back (disconnecting it first).
    TCPConnection* tcp_connection_create();
    void tcp_connection_delete(TCPConnection* connection);
    // A socket is its own handle; a plain descriptor is registered with
    // fd PollList::NO_SOCKET and its handle.
    void register_fd(int fd, int poll_type, WaitHandle handle);
    void deregister_fd(int fd, int poll_type);
    void register_notifier(const Notifier& notifier);
    void deregister_notifier(const Notifier& notifier);
    void inhibit_commands(bool inhibit);
    bool inhibit_commands() const { return m_commands_inhibited; }

    void clear_queued_high_remote_commands();
    void clear_queued_low_remote_commands();
    void clear_queued_high_local_commands();
    void clear_queued_low_local_commands();

    std::uint64_t get_scheduler_poll_count() const;
    std::uint64_t get_scheduler_tick_count() const;
    std::uint64_t get_scheduler_missed_tick_count() const;
    std::uint64_t get_scheduler_timestamp() const;
    std::uint64_t get_scheduler_high_commands_count() const;
    std::uint64_t get_scheduler_low_commands_count() const;

private:
    friend class CommandProducer;
    friend class CommandScheduler;
    friend class HandlerGuard;
    friend class TCPMessageProducer;
    friend class Timer;

    InterfaceMap start_on(CommandScheduler* scheduler);
    void register_interface(const std::string& interface_name,
                            const SmartPointer<Interface>& interface);
    void deregister_interface(const std::string& component_name, const std::string& interface_name);
    void dequeue_commands();
    void dequeue_priority_only();
    void check_registered() const;
    void not_overridden(const char* text);
    void mark_remote_waiting();
    void notify_scheduler();

    LogHandle m_log_handle;
    CommandScheduler* m_scheduler = nullptr;
    std::map<std::string, SmartPointer<CommandProducer>> m_producers;
    Mutex m_mutex;
    CommandQueue m_remote_high_queue;
    CommandQueue m_remote_low_queue;
    // Set under m_mutex when a command is appended to a remote queue, cleared
    // under it when the queues are taken; read without it by the scheduler.
    // Set and read sequentially consistent (the WakeupGate's rule for work).
    std::atomic<bool> m_remote_waiting{false};
    std::int32_t m_queue_now = 0;
    std::int32_t m_queue_max = 0;
    std::int32_t m_dequeued_max = 0;
    std::int32_t m_dequeued_last = 0;
    Repository* m_repository;
    bool m_registered = false;
    bool m_register_interfaces;
    std::string m_name;
    std::uint32_t m_reserved;
    CommandQueue m_local_high_queue;
    CommandQueue m_local_low_queue;
    bool m_stopped = false;
    bool m_commands_inhibited = false;
    const TimeSource* m_time_source = &TimeSource::system();
};

}  // namespace ONX

#endif  // FRAMEWORK_COMMANDCONSUMER_H_
