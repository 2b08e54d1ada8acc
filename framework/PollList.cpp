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
      m_handles(new WaitHandle[m_capacity]),
      m_wait_events(new short[m_capacity]),
      m_wait_revents(new short[m_capacity]),
      m_ready(new platform::Poller::Ready[m_capacity + 1]) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
    if (m_poller.creation_error() != 0) {
        throw PollException(__FILE__, __LINE__, m_poller.creation_error());
    }
}

PollList::~PollList() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
    m_no_fds = 0;
}

void PollList::clearall() {
    while (m_no_fds > 0) {
        remove_entry(m_no_fds - 1);
    }
}

int PollList::find_fd(int socket) const {
    // A socket is its own handle.
    const int index = find_handle(socket);
    return index >= 0 && m_fds[index].socket == socket ? index : -1;
}

int PollList::find_handle(WaitHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= m_index_of.size()) {
        return -1;
    }
    return m_index_of[static_cast<std::size_t>(handle)];
}

void PollList::set_index(WaitHandle handle, int index) {
    if (handle < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(handle);
    if (at >= m_index_of.size()) {
        m_index_of.resize(at + 1 + at / 2, -1);
    }
    m_index_of[at] = index;
}

// Keeps what the poller asks for in step with the requested flags. A socket
// asks for readability for reads and accepts, and writability only for the
// write interest: writability is level-triggered, so asking for it while
// there is nothing to write would end every wait at once (a connect in
// progress holds the write interest, which reports its end). Errors and
// hang-ups are always reported. As the event selection it stands for, a
// refusal of the system is not reported: a descriptor closed before its
// interest was removed is simply never found.
void PollList::select(int index, bool force) {
    const short requested = m_fds[index].events;
    short wanted = 0;
    if ((requested & (FLAG_RDNORM | FLAG_CONNECT)) != 0) {
        wanted |= platform::Poller::READABLE;
    }
    if (m_fds[index].socket != NO_SOCKET && (requested & FLAG_WRNORM) != 0) {
        wanted |= platform::Poller::WRITABLE;
    }
    if (force || wanted != m_wait_events[index]) {
        m_wait_events[index] = wanted;
        const bool edge = m_handles[index] == m_edge_handle;
        // The poller forgets a descriptor once it is closed; one reopened under
        // the same number while its entry was kept is registered afresh.
        if (m_poller.modify(m_handles[index], wanted, edge) == platform::Poller::not_registered()) {
            m_poller.add(m_handles[index], wanted, edge);
        }
    }
}

int PollList::new_entry(int socket, WaitHandle handle, CommandConsumer* consumer) {
    if (m_no_fds >= m_capacity) {
        ONX_LOG_ERR(m_log_handle, 10539, this,
                    "Maximum number of File descriptors/handles added already: "
                        << m_capacity << " Cannot add more.");
        throw PollListFDException(__FILE__, __LINE__, socket);
    }
    const int index = m_no_fds++;
    m_fds[index] = PollFd{socket, 0, 0};
    m_consumers[index] = consumer;
    m_handles[index] = handle;
    set_index(handle, index);
    m_wait_events[index] = 0;
    m_wait_revents[index] = 0;
    // A descriptor still registered from an entry removed without the
    // poller's knowledge starts again from nothing asked.
    if (m_poller.add(handle, 0, handle == m_edge_handle) ==
        platform::Poller::already_registered()) {
        m_poller.modify(handle, 0, handle == m_edge_handle);
    }
    return index;
}

void PollList::add_notifier(WaitHandle handle) {
    if (handle == NO_HANDLE) {
        ONX_LOG_ERR(m_log_handle, 10557, this, "Invalid handle when registering socket or link");
        throw PollListHandleException(__FILE__, __LINE__);
    }
    m_edge_handle = handle;
    add_event(NO_SOCKET, handle, POLL_READ, nullptr);
}

void PollList::add_wakeup_timer(WaitHandle handle) {
    if (handle == NO_HANDLE) {
        ONX_LOG_ERR(m_log_handle, 10557, this, "Invalid handle when registering socket or link");
        throw PollListHandleException(__FILE__, __LINE__);
    }
    m_timer_handle = handle;
    if (m_poller.add(handle, platform::Poller::READABLE, true) ==
        platform::Poller::already_registered()) {
        m_poller.modify(handle, platform::Poller::READABLE, true);
    }
}

int PollList::wait(std::int64_t timeout_us, int* error) {
    for (int i = 0; i < m_no_fds; ++i) {
        m_wait_revents[i] = 0;
    }
    m_timer_fired = false;
    // Room for every entry and the wake-up timer.
    int count = m_poller.wait(m_ready.get(), m_capacity + 1, timeout_us, error);
    for (int i = 0; i < count; ++i) {
        if (m_ready[i].fd == m_timer_handle) {
            m_timer_fired = true;
            continue;
        }
        const int index = find_handle(m_ready[i].fd);
        if (index >= 0) {
            m_wait_revents[index] = m_ready[i].revents;
        }
    }
    return m_timer_fired ? count - 1 : count;
}

void PollList::add_event(int socket, WaitHandle handle, POLL_TYPES type,
                         CommandConsumer* consumer) {
    if (handle == NO_HANDLE) {
        ONX_LOG_ERR(m_log_handle, 10557, this, "Invalid handle when registering socket or link");
        throw PollListHandleException(__FILE__, __LINE__);
    }
    int index = find_handle(handle);
    if (index < 0) {
        index = new_entry(socket, handle, consumer);
    }
    m_fds[index].events = static_cast<short>(m_fds[index].events | m_poll_type[type]);
    // Told to the poller even when nothing changed: the descriptor may have
    // been closed and reopened under the same number since.
    select(index, true);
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
        select(index, false);
        return;
    }
    remove_entry(index);
}

void PollList::remove_entry(int index) {
    m_poller.remove(m_handles[index]);
    set_index(m_handles[index], -1);
    const int last = m_no_fds - 1;
    if (index != last) {
        set_index(m_handles[last], index);
        m_fds[index] = m_fds[last];
        m_consumers[index] = m_consumers[last];
        m_handles[index] = m_handles[last];
        m_wait_events[index] = m_wait_events[last];
        m_wait_revents[index] = m_wait_revents[last];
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
