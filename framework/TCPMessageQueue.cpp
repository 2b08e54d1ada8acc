/*
 * Keeps the queue's head, tail and count consistent through every link change. Messages are
 * chained through their own m_next, so each insertion rewrites that field and each removal clears
 * or bypasses it. m_tail is null exactly when m_head is, and each operation that empties the list
 * resets both.
 */
#include "framework/TCPMessageQueue.h"

namespace ONX {

namespace {
const logmask_t kDebugMask(1ULL << 35);  // bit 36
}

TCPMessageQueue::TCPMessageQueue() : m_log_handle("TCPMessageQueue") {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

TCPMessageQueue::~TCPMessageQueue() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
    clear();
}

void TCPMessageQueue::clear() {
    while (m_head != nullptr) {
        // The next link is read before the delete, since it lives in the message being freed.
        TCPMessage* next = m_head->m_next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
}

TCPMessage* TCPMessageQueue::read_head() {
    TCPMessage* message = m_head;
    if (message == nullptr) {
        return nullptr;
    }
    m_head = message->m_next;
    if (m_head == nullptr) {
        m_tail = nullptr;
    }
    --m_count;
    // Cleared so the returned message holds no link into this queue and can be written into
    // another.
    message->m_next = nullptr;
    return message;
}

TCPMessage* TCPMessageQueue::remove(TCPMessage* message) {
    TCPMessage* previous = nullptr;
    // A linear walk that keeps the predecessor, since a singly linked node can only be unlinked
    // through the one before it.
    for (TCPMessage* m = m_head; m != nullptr; previous = m, m = m->m_next) {
        if (m != message) {
            continue;
        }
        if (previous == nullptr) {
            m_head = m->m_next;
        } else {
            previous->m_next = m->m_next;
        }
        if (m_tail == m) {
            // Removing the last message moves the tail back to its predecessor, or to null when
            // the queue held only that message.
            m_tail = previous;
        }
        --m_count;
        return m;
    }
    return nullptr;
}

void TCPMessageQueue::write_tail(TCPMessage* message) {
    if (message == nullptr) {
        return;
    }
    // A link left over from another list is dropped, so it cannot splice foreign messages in
    // behind this one.
    message->m_next = nullptr;
    if (m_tail == nullptr) {
        m_head = message;
    } else {
        m_tail->m_next = message;
    }
    m_tail = message;
    ++m_count;
}

void TCPMessageQueue::write_head(TCPMessage* message) {
    if (message == nullptr) {
        return;
    }
    message->m_next = m_head;
    m_head = message;
    if (m_tail == nullptr) {
        m_tail = message;
    }
    ++m_count;
}

void TCPMessageQueue::write_tail(TCPMessageQueue* other) {
    // Splicing a queue onto itself would make a cycle, and an empty other would null this tail at
    // m_tail = other->m_tail, so both cases are skipped.
    if (other == nullptr || other == this || other->m_count == 0) {
        return;
    }
    if (m_tail == nullptr) {
        m_head = other->m_head;
    } else {
        m_tail->m_next = other->m_head;
    }
    m_tail = other->m_tail;
    m_count += other->m_count;
    other->m_head = nullptr;
    other->m_tail = nullptr;
    other->m_count = 0;
}

}  // namespace ONX
