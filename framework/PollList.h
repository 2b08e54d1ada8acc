#ifndef FRAMEWORK_POLLLIST_H_
#define FRAMEWORK_POLLLIST_H_

#include <cstdint>
#include <memory>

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
// connections) and the descriptor waited on. Beside it the list keeps the
// wait table handed to the poll, whose asked-for events follow the requested
// flags. Used only on its scheduler's thread; no lock.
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

    // An empty list of at most capacity entries (at least 1).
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

    // Removes every entry the consumer registered.
    void delete_consumer(const CommandConsumer* consumer);

    void clearall() { m_no_fds = 0; }
    int get_no_fds() const { return m_no_fds; }
    int get_capacity() const { return m_capacity; }

    // The wait table, one record per entry in entry order; valid until the
    // next change of the list. Returns the number of entries.
    int get_event_handles(platform::PollRecord*& records) {
        records = m_wait.get();
        return m_no_fds;
    }

    PollFd& entry(int index) { return m_fds[index]; }
    CommandConsumer* consumer(int index) const { return m_consumers[index]; }
    WaitHandle handle(int index) const { return m_wait[index].fd; }
    // What the last wait found for the entry (platform::Poller flags).
    short wait_revents(int index) const { return m_wait[index].revents; }

private:
    int find_fd(int socket) const;
    int find_handle(WaitHandle handle) const;
    void select(int index);
    void remove_entry(int index);

    LogHandle m_log_handle;
    int m_capacity;
    int m_no_fds = 0;
    std::unique_ptr<PollFd[]> m_fds;
    std::unique_ptr<CommandConsumer*[]> m_consumers;
    std::unique_ptr<platform::PollRecord[]> m_wait;
};

}  // namespace ONX

#endif  // FRAMEWORK_POLLLIST_H_
