/*
 * Implements the queued writer: each write first tries the connection directly, and only what it
 * does not take becomes a TCPMessage at the tail of m_queue. m_queued_bytes counts the unwritten
 * bytes of the queued messages, raised by enqueue and lowered by flush as bytes go out, and it is
 * what the limit checks. Once the queue holds anything, every write appends behind it and then
 * flushes from the head, so order is kept. Queued messages belong to the writer until flush
 * deletes them once fully written.
 */
#include "framework/TCPMessageConsumer.h"

#include "framework/NullPointerException.h"

namespace ONX {

namespace {

const logmask_t kDebugMask(1ULL << 9);  // bit 10

// "Output Queue = [<messages>] messages [<bytes>] bytes" in a log line.
struct QueueLine {
    std::uint32_t messages;
    std::uint32_t bytes;
};

std::ostream& operator<<(std::ostream& out, const QueueLine& q) {
    return out << "Output Queue = [" << q.messages << "] messages [" << q.bytes << "] bytes";
}

}  // namespace

TCPMessageConsumer::TCPMessageConsumer(TCPConnection* connection, std::uint32_t max_queued_bytes)
    : m_connection(connection),
      m_log_handle("TCPMessageConsumer"),
      m_max_queued_bytes(max_queued_bytes) {}

TCPMessageConsumer::~TCPMessageConsumer() {
    // The qualified call names this class's own clear_queue, which is also what a destructor
    // reaches for a virtual call.
    TCPMessageConsumer::clear_queue();
}

void TCPMessageConsumer::write_tcp_connection(const void* bytes, std::uint32_t length,
                                              TCPConnectionState* state) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Attempting to write [" << length << "] bytes");
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Output Queue = [" << m_queue.count() << "] messages");
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // With data already waiting, this copy goes behind it whole and the flush writes from the
    // head, never from the new bytes first.
    if (m_queue.count() != 0) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Adding new message to end of queue");
        enqueue(new TCPMessage(data, length), length);
        flush(state);
        return;
    }
    // Empty queue: try the connection directly; a full write needs no copy at all.
    const std::uint32_t n = m_connection->write(bytes, length, state);
    if (n == length) {
        return;
    }
    if (n == 0) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Nothing written, Adding new message to end of queue");
    } else {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Partial message written, adding message to end of queue");
    }
    // Only the unwritten rest is copied.
    enqueue(new TCPMessage(data + n, length - n), length - n);
}

void TCPMessageConsumer::write_tcp_connection(TCPMessage* message, TCPConnectionState* state) {
    if (message == nullptr) {
        throw NullPointerException(__FILE__, __LINE__);
    }
    const std::uint32_t length = message->write_length();
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Attempting to write a message of [" << message->buffer_size() << "[ bytes");
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, QueueLine{m_queue.count(), m_queued_bytes});
    if (m_queue.count() != 0) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Adding new message to end of queue");
        enqueue(message, length);
        flush(state);
        return;
    }
    // Same choice for an owned message; for a 100-byte message of which 60 go out, the offset
    // moves to 60 and 40 bytes are queued and counted.
    const std::uint32_t n = m_connection->write(message->write_buffer(), length, state);
    if (n == 0) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Nothing written, Adding new message to end of queue");
    } else if (message->whole_message_written(n)) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Whole message written, deleting message");
        delete message;
        return;
    } else {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Partial message written, adding message to end of queue");
    }
    enqueue(message, length - n);
}

void TCPMessageConsumer::enqueue(TCPMessage* message, std::uint32_t bytes) {
    m_queue.write_tail(message);
    m_queued_bytes += bytes;
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, QueueLine{m_queue.count(), m_queued_bytes});
    // The message is appended before the check, so on the throw it stays queued and counted, and
    // the next enqueue throws again while the count stays above the limit.
    if (m_max_queued_bytes != 0 && m_queued_bytes > m_max_queued_bytes) {
        ONX_LOG_ERR(m_log_handle, 10541, this,
                    "The number of queued bytes has exceeded the specified maximum ["
                        << m_max_queued_bytes << "]");
        throw TCPMessageConsumerOverflowException(__FILE__, __LINE__);
    }
}

void TCPMessageConsumer::reset(TCPConnection* connection) {
    m_connection = connection;
    clear_queue();
}

void TCPMessageConsumer::clear_queue() {
    m_queue.clear();
    m_queued_bytes = 0;
}

void TCPMessageConsumer::flush(TCPConnectionState* state) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Flushing");
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, QueueLine{m_queue.count(), m_queued_bytes});
    // The head is removed only once all its bytes are out; when the connection takes nothing or
    // only part of it, it stays at the head with its offset advanced, and the next flush resumes
    // there.
    while (TCPMessage* head = m_queue.peep_head()) {
        if (head->write_length() != 0) {
            const std::uint32_t n =
                m_connection->write(head->write_buffer(), head->write_length(), state);
            if (n == 0) {
                return;
            }
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Flushed [" << n << "] bytes");
            // Lowered by what was written, keeping the count equal to the unwritten bytes still
            // queued.
            m_queued_bytes -= n;
            if (!head->whole_message_written(n)) {
                ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                              "Partial message flushed, another flush required later.");
                return;
            }
        }
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "No more bytes in this message to flush, deleting");
        delete m_queue.read_head();
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, QueueLine{m_queue.count(), m_queued_bytes});
    }
}

bool TCPMessageConsumer::get_queue_info(std::uint32_t& messages, std::uint32_t& bytes) const {
    messages = m_queue.count();
    bytes = m_queued_bytes;
    return true;
}

}  // namespace ONX
