#include "framework/PollList.h"

#include "framework/SchedulerExceptions.h"

namespace ONX {

namespace {
const logmask_t kDebugMask(1ULL << 11, 0, 0);  // bit 12
}

const short PollList::m_poll_type[4] = {FLAG_RDNORM, FLAG_WRNORM, FLAG_ERR, FLAG_CONNECT};

PollList::PollList(int capacity)
    : m_log_handle("PollList"),
      m_capacity(capacity < 1 ? 1 : capacity),
      m_fds(new PollFd[m_capacity]),
      m_consumers(new CommandConsumer*[m_capacity]),
      m_wait(new platform::PollRecord[m_capacity]) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

PollList::~PollList() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
    m_no_fds = 0;
}

int PollList::find_fd(int socket) const {
    for (int i = 0; i < m_no_fds; ++i) {
        if (m_fds[i].socket == socket) {
            return i;
        }
    }
    return -1;
}

int PollList::find_handle(WaitHandle handle) const {
    for (int i = 0; i < m_no_fds; ++i) {
        if (m_wait[i].fd == handle) {
            return i;
        }
    }
    return -1;
}

// Keeps what the poll asks for in step with the requested flags. A socket
// asks for readability for reads and accepts, writability for writes and
// for connects in progress; errors and hang-ups are always reported.
void PollList::select(int index) {
    const short requested = m_fds[index].events;
    short wanted = 0;
    if ((requested & (FLAG_RDNORM | FLAG_CONNECT)) != 0) {
        wanted |= platform::Poller::READABLE;
    }
    if (m_fds[index].socket != NO_SOCKET && (requested & (FLAG_WRNORM | FLAG_CONNECT)) != 0) {
        wanted |= platform::Poller::WRITABLE;
    }
    m_wait[index].events = wanted;
}

void PollList::add_event(int socket, WaitHandle handle, POLL_TYPES type,
                         CommandConsumer* consumer) {
    if (handle == NO_HANDLE) {
        ONX_LOG_ERR(m_log_handle, 10557, this, "Invalid handle when registering socket or link");
        throw PollListHandleException(__FILE__, __LINE__);
    }
    int index = find_handle(handle);
    if (index < 0) {
        if (m_no_fds >= m_capacity) {
            ONX_LOG_ERR(m_log_handle, 10539, this,
                        "Maximum number of File descriptors/handles added already: "
                            << m_capacity << " Cannot add more.");
            throw PollListFDException(__FILE__, __LINE__, socket);
        }
        index = m_no_fds++;
        m_fds[index] = PollFd{socket, 0, 0};
        m_consumers[index] = consumer;
        m_wait[index] = platform::PollRecord{handle, 0, 0};
    }
    m_fds[index].events = static_cast<short>(m_fds[index].events | m_poll_type[type]);
    select(index);
}

void PollList::delete_event(int socket, POLL_TYPES type, WaitHandle handle) {
    const int index = socket != NO_SOCKET ? find_fd(socket) : find_handle(handle);
    if (index < 0) {
        return;
    }
    const short flag = m_poll_type[type];
    if ((m_fds[index].events & flag) == 0) {
        return;
    }
    m_fds[index].events = static_cast<short>(m_fds[index].events & ~flag);
    if (m_fds[index].events != 0) {
        select(index);
        return;
    }
    remove_entry(index);
}

void PollList::remove_entry(int index) {
    const int last = m_no_fds - 1;
    if (index != last) {
        m_fds[index] = m_fds[last];
        m_consumers[index] = m_consumers[last];
        m_wait[index] = m_wait[last];
    }
    m_no_fds = last;
}

void PollList::delete_consumer(const CommandConsumer* consumer) {
    for (int i = 0; i < m_no_fds;) {
        if (consumer != nullptr && m_consumers[i] == consumer) {
            remove_entry(i);
        } else {
            ++i;
        }
    }
}

}  // namespace ONX
