/*
 * Commands are kept in a singly linked list through each command's m_next. Head, tail and count
 * are kept consistent: an empty queue has both pointers null and a count of 0. Splicing relinks
 * only the boundary pointers and then resets the source with empty, so commands change queues
 * without being copied. Nothing here takes a lock.
 */
#include "framework/CommandQueue.h"

namespace ONX {

namespace {
const logmask_t kDebugMask(1ULL << 34, 0, 0);  // bit 35
}

CommandQueue::CommandQueue() : m_log_handle("CommandQueue") {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Constructing");
}

CommandQueue::~CommandQueue() {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Destructing");
    // Any commands still queued are deleted with the queue.
    clear();
}

Command* CommandQueue::read_head() {
    Command* head = m_head;
    if (head == nullptr) {
        return nullptr;
    }
    --m_count;
    m_head = head->m_next;
    // Taking the last command also resets the tail, so the next write_tail starts a fresh list.
    if (m_head == nullptr) {
        m_tail = nullptr;
    }
    // The returned command is detached, so it carries no link back into the queue.
    head->m_next = nullptr;
    return head;
}

void CommandQueue::write_tail(Command* command) {
    if (command == nullptr) {
        return;
    }
    // Any earlier link the command carried is dropped before it becomes the new tail.
    command->m_next = nullptr;
    if (m_tail != nullptr) {
        m_tail->m_next = command;
    } else {
        m_head = command;
    }
    m_tail = command;
    ++m_count;
}

void CommandQueue::write_head(Command* command) {
    if (command == nullptr) {
        return;
    }
    command->m_next = m_head;
    m_head = command;
    if (m_tail == nullptr) {
        m_tail = command;
    }
    ++m_count;
}

// Only forgets the commands and deletes none; callers use it after the commands have been moved
// elsewhere or freed.
void CommandQueue::empty(CommandQueue* queue) {
    queue->m_count = 0;
    queue->m_head = nullptr;
    queue->m_tail = nullptr;
}

void CommandQueue::write_tail(CommandQueue* other) {
    // Splicing a queue onto itself is ignored, as is a null or empty one.
    if (other == nullptr || other->m_count == 0 || other == this) {
        return;
    }
    if (m_count != 0) {
        m_tail->m_next = other->m_head;
    } else {
        m_head = other->m_head;
    }
    m_count += other->m_count;
    // For example, 2 queued here plus 3 in other gives a count of 5, with other's tail as the new
    // tail and other left at 0.
    m_tail = other->m_tail;
    empty(other);
}

void CommandQueue::write_head(CommandQueue* other) {
    if (other == nullptr || other->m_count == 0 || other == this) {
        return;
    }
    if (m_count != 0) {
        // Other's last command is linked to this queue's old first one before other's head takes
        // over.
        other->m_tail->m_next = m_head;
    } else {
        m_tail = other->m_tail;
    }
    m_count += other->m_count;
    m_head = other->m_head;
    empty(other);
}

Command* CommandQueue::remove(Command* command) {
    if (command == nullptr) {
        return nullptr;
    }
    Command* previous = nullptr;
    // A linear walk from the head that tracks the previous node, so a match can be unlinked.
    for (Command* current = m_head; current != nullptr; current = current->m_next) {
        if (current == command) {
            if (previous != nullptr) {
                previous->m_next = current->m_next;
            } else {
                m_head = current->m_next;
            }
            --m_count;
            // Removing the tail makes the previous command the tail, or null when it was the only
            // one.
            if (current == m_tail) {
                m_tail = previous;
            }
            return current;
        }
        previous = current;
    }
    return nullptr;
}

void CommandQueue::clear() {
    while (m_head != nullptr) {
        Command* old = m_head;
        m_head = old->m_next;
        delete old;
    }
    empty(this);
}

}  // namespace ONX
