#pragma once

#include <cstdint>

#include "framework/Exception.h"
#include "framework/LogHandle.h"
#include "framework/TCPConnection.h"
#include "framework/TCPMessageQueue.h"

namespace ONX {

ONX_PLAIN_EXCEPTION(TCPMessageConsumerOverflowException,
                    "TCPMessageConsumerOverflowException: An overflow has occured in the "
                    "TCPConsumer's internal buffer");

// Writes a component's outgoing bytes to one connection without blocking:
// what the connection does not take at once is kept, in order, and sent by
// flush(), which the component calls from its process_tcp_write. While
// anything waits, new data goes behind it, so bytes leave in the order they
// were given. No framing is added.
//
// An optional limit on the queued bytes stops a peer that does not read
// from making the queue grow without end: once passed, the write that
// passed it logs ERR_10541 and throws TCPMessageConsumerOverflowException,
// with its data queued; every later write throws again until flush(),
// clear_queue() or reset() brings the count back down. The connection is
// neither written to nor closed by that failure.
//
// Writes pass the caller's state pointer to the connection, which reports
// its state through it (DISCONNECTED: stop writing). Where nothing is
// written the state is left as it was. Used on the scheduler thread of the
// component that owns it; no lock.
class TCPMessageConsumer {
public:
    // Without a limit (0), or with a limit on the queued bytes.
    explicit TCPMessageConsumer(TCPConnection* connection, std::uint32_t max_queued_bytes = 0);
    // Deletes what is still queued.
    virtual ~TCPMessageConsumer();
    TCPMessageConsumer(const TCPMessageConsumer&) = delete;
    TCPMessageConsumer& operator=(const TCPMessageConsumer&) = delete;

    // Writes or queues a copy of length bytes; the caller keeps its bytes.
    // When they must be queued, a null pointer throws NullPointerException
    // and a length of 0 TCPMessageEmptyBufferException.
    virtual void write_tcp_connection(const void* bytes, std::uint32_t length,
                                      TCPConnectionState* state);
    // Writes or queues the message, which the writer owns from then on (also
    // when the limit throws). It must not have been written from before. When
    // the connection's write throws, the message stays with the caller.
    virtual void write_tcp_connection(TCPMessage* message, TCPConnectionState* state);
    // Binds the writer to connection and drops what is queued.
    virtual void reset(TCPConnection* connection);
    // Deletes every queued message.
    virtual void clear_queue();
    // Writes queued data in order until the queue is empty, the connection
    // takes nothing, or a message goes out only in part.
    virtual void flush(TCPConnectionState* state);

    // The number of queued messages and of queued bytes; always true.
    bool get_queue_info(std::uint32_t& messages, std::uint32_t& bytes) const;

private:
    // Appends a message of which bytes are unwritten, then applies the limit.
    void enqueue(TCPMessage* message, std::uint32_t bytes);
    void check_limit();

    TCPConnection* m_connection;
    LogHandle m_log_handle;
    TCPMessageQueue m_queue;
    std::uint32_t m_queued_bytes = 0;
    std::uint32_t m_max_queued_bytes;
};

}  // namespace ONX
