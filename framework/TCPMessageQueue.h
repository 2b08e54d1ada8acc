#pragma once

#include <cstdint>

#include "framework/LogHandle.h"
#include "framework/TCPMessage.h"

namespace ONX {

// A first-in-first-out list of messages linked through the messages
// themselves, so that queueing never allocates. The queue owns the messages
// it holds: clear() and the destructor delete them; read_head() and remove()
// hand a message back to the caller. A message stands in one queue at most.
// No lock: used on one thread at a time.
class TCPMessageQueue {
public:
    TCPMessageQueue();
    ~TCPMessageQueue();
    TCPMessageQueue(const TCPMessageQueue&) = delete;
    TCPMessageQueue& operator=(const TCPMessageQueue&) = delete;

    std::uint32_t count() const { return m_count; }

    // Deletes every message, from the head on.
    void clear();

    // The first message, left in the queue; null when empty.
    TCPMessage* peep_head() const { return m_head; }
    // Unlinks and returns the first message; null when empty.
    TCPMessage* read_head();
    // Unlinks and returns the message; null, changing nothing, when it is not
    // in this queue.
    TCPMessage* remove(TCPMessage* message);

    // Appends or prepends a message; null is ignored.
    void write_tail(TCPMessage* message);
    void write_head(TCPMessage* message);
    // Moves every message of other (a different queue) behind this queue's,
    // in constant time, leaving other empty. Null is ignored.
    void write_tail(TCPMessageQueue* other);

private:
    LogHandle m_log_handle;
    std::uint32_t m_count = 0;
    TCPMessage* m_head = nullptr;
    TCPMessage* m_tail = nullptr;
};

}  // namespace ONX
