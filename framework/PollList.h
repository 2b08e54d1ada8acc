#ifndef FRAMEWORK_POLLLIST_H_
#define FRAMEWORK_POLLLIST_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/LogHandle.h"
#include "platform/Poller.h"

namespace ONX {

class CommandConsumer;
class CommandScheduler;

// A descriptor the scheduler waits on: the notifier's event descriptor, a
// socket, or any descriptor a component registers. -1 is no handle.
using WaitHandle = int;

// The table of everything one scheduler waits on. Entry 0 is the scheduler's
// notifier. Each entry keeps the requested and returned events as framework
// flags, the component that registered it (null for the notifier and for
// connections) and the descriptor waited on. The list keeps its descriptors
// registered with its poller, asking for what the requested flags need, and
// keeps what the last wait found for each entry. Used only on its
// scheduler's thread; no lock.
class PollList {
public:
    enum POLL_TYPES { POLL_READ = 0, POLL_WRITE = 1, POLL_ERROR = 2, POLL_CONNECT = 3 };

    // Flags of requested and returned events.
    static constexpr short FLAG_RDNORM = 0x100;  // readable
    static constexpr short FLAG_WRNORM = 0x10;   // writable
    static constexpr short FLAG_ERR = 0x1;       // error
    static constexpr short FLAG_CONNECT = 0x4;   // connect completed
    static const short m_poll_type[4];           // flag of each POLL_TYPES value

    static constexpr int NO_SOCKET = -1;  // the entry is a plain handle
    static constexpr WaitHandle NO_HANDLE = -1;

    struct PollFd {
        int socket;     // NO_SOCKET for a plain handle
        short events;   // requested flags
        short revents;  // returned flags, written by the scheduler
    };

    // An empty list of at most capacity entries (at least 1). Throws
    // PollException with the system's error when no poller can be created.
    explicit PollList(int capacity);
    virtual ~PollList();
    PollList(const PollList&) = delete;
    PollList& operator=(const PollList&) = delete;

    // Adds one interest, creating the entry when the handle has none; an
    // existing entry keeps its socket and consumer. A socket is its own
    // handle. Throws PollListHandleException for NO_HANDLE and
    // PollListFDException when a new entry would exceed the capacity; the
    // list is unchanged then.
    void add_event(int socket, WaitHandle handle, POLL_TYPES type, CommandConsumer* consumer);

    // Removes one interest of the entry found by socket (or by handle when
    // socket is NO_SOCKET) and the entry once nothing is left: the last entry
    // moves into its place. An unknown entry is ignored.
    void delete_event(int socket, POLL_TYPES type, WaitHandle handle);

    // Adds the scheduler's notifier: an event descriptor that is written to
    // wake the loop and never read, reported once for each post.
    void add_notifier(WaitHandle handle);

    // Waits also on the scheduler's wake-up timer: a descriptor without an
    // entry, reported once for each expiry and never read; timer_fired tells
    // whether the last wait found it.
    void add_wakeup_timer(WaitHandle handle);
    bool timer_fired() const { return m_timer_fired; }

    // Removes every entry the consumer registered.
    void delete_consumer(const CommandConsumer* consumer);

    // Empties the list.
    void clearall();
    int get_no_fds() const { return m_no_fds; }
    int get_capacity() const { return m_capacity; }

    // Waits at most timeout_us microseconds (negative: no limit) and keeps
    // what it found for each entry. Returns the number of entries found
    // ready (the wake-up timer is not one), 0 after the time-out, or -1 with
    // the system's error in *error.
    int wait(std::int64_t timeout_us, int* error);

    PollFd& entry(int index) { return m_fds[index]; }
    CommandConsumer* consumer(int index) const { return m_consumers[index]; }
    WaitHandle handle(int index) const { return m_handles[index]; }
    // What the poller is asked for the entry (platform::Poller flags).
    short wait_events(int index) const { return m_wait_events[index]; }
    // What the last wait found for the entry (platform::Poller flags).
    short wait_revents(int index) const { return m_wait_revents[index]; }

private:
    int find_fd(int socket) const;
    int find_handle(WaitHandle handle) const;
    void set_index(WaitHandle handle, int index);
    int new_entry(int socket, WaitHandle handle, CommandConsumer* consumer);
    void select(int index, bool force);
    void remove_entry(int index);

    LogHandle m_log_handle;
    int m_capacity;
    int m_no_fds = 0;
    platform::Poller m_poller;
    WaitHandle m_edge_handle = NO_HANDLE;   // the notifier
    WaitHandle m_timer_handle = NO_HANDLE;  // the wake-up timer
    bool m_timer_fired = false;
    // The entry of each descriptor (-1: none), indexed by descriptor: a
    // look-up per ready descriptor costs no search.
    std::vector<int> m_index_of;
    std::unique_ptr<PollFd[]> m_fds;
    std::unique_ptr<CommandConsumer*[]> m_consumers;
    std::unique_ptr<WaitHandle[]> m_handles;
    std::unique_ptr<short[]> m_wait_events;
    std::unique_ptr<short[]> m_wait_revents;
    std::unique_ptr<platform::Poller::Ready[]> m_ready;
};

}  // namespace ONX

#endif  // FRAMEWORK_POLLLIST_H_
