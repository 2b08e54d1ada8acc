/*
 * Implements the framed reader: each read_tcp_connection appends what the connection gives to one
 * fixed buffer, and parse cuts complete messages from it, by newline or by a length field, copying
 * each into a new TCPMessage for the component's process_tcp_message. m_read_pos marks the first
 * unparsed byte, m_write_pos the end of the data, and m_unparsed is always their difference;
 * consumed bytes are moved to the front so reads always append. A delivery can reset, disconnect
 * or destroy the reader, so each step after one rereads the positions, and a flag reached through
 * m_alive tells parse whether the reader still exists.
 */
#include "framework/TCPMessageProducer.h"

#include <cstdlib>
#include <cstring>

#include "framework/CommandConsumer.h"
#include "framework/TCPMessage.h"

namespace ONX {

namespace {

const logmask_t kDebugMask(1ULL << 10);  // bit 11

// "R=[<read_pos>] W=[<write_pos>] U=[<unparsed>]" in a log line.
struct Positions {
    std::uint32_t read_pos;
    std::uint32_t write_pos;
    std::uint32_t unparsed;
};

std::ostream& operator<<(std::ostream& out, const Positions& p) {
    return out << "R=[" << p.read_pos << "] W=[" << p.write_pos << "] U=[" << p.unparsed << "]";
}

// An ASCII length field is read from a scratch area of this size filled
// with NULs, so that it always ends there.
constexpr std::size_t kAsciiScratch = 256;

}  // namespace

TCPMessageProducer::TCPMessageProducer(CommandConsumer* consumer, TCPConnection* connection,
                                       std::uint32_t buffer_size)
    : m_connection(connection),
      m_log_handle("TCPMessageProducer"),
      m_buffer(new std::uint8_t[buffer_size]),
      m_buffer_size(buffer_size),
      m_consumer(consumer),
      m_newline(true) {}

TCPMessageProducer::TCPMessageProducer(CommandConsumer* consumer, TCPConnection* connection,
                                       std::uint32_t length_offset, std::uint32_t length_size,
                                       bool ascii, std::uint32_t buffer_size)
    : m_connection(connection),
      m_log_handle("TCPMessageProducer"),
      m_buffer(new std::uint8_t[buffer_size]),
      m_buffer_size(buffer_size),
      m_length_offset(length_offset),
      m_length_size(length_size),
      m_ascii(ascii),
      m_consumer(consumer),
      m_newline(false) {
    // Only a binary field must be 1, 2, 4 or 8 bytes, the sizes length_field decodes; an ASCII
    // field of any size is read as decimal text.
    if (!ascii && length_size != 1 && length_size != 2 && length_size != 4 && length_size != 8) {
        ONX_LOG_ERR(m_log_handle, 10543, this,
                    "The maximum size of the message length field is 8 bytes");
        throw TCPMessageLengthSizeException(__FILE__, __LINE__);
    }
}

TCPMessageProducer::~TCPMessageProducer() {
    // A delivery still running when the component destroys the reader sees its flag turn false and
    // then touches no member.
    if (m_alive != nullptr) {
        *m_alive = false;
    }
}

void TCPMessageProducer::reset(TCPConnection* connection) {
    m_connection = connection;
    m_unparsed = 0;
    m_write_pos = 0;
    m_read_pos = 0;
    m_message_length = 0;
    m_length_known = false;
    m_parse_pending = false;
}

void TCPMessageProducer::read_tcp_connection(TCPConnectionState* state) {
    // Set while a parse is in progress, so still set when a delivery threw; the bytes after that
    // message are parsed first, before any new read.
    if (m_parse_pending) {
        // Deliver what waits behind a message whose delivery threw.
        if (!parse(state)) {
            return;
        }
        // The component may have disconnected during delivery; reading now would throw
        // BadStateException.
        if (m_connection->get_state() == DISCONNECTED) {
            *state = DISCONNECTED;
            return;
        }
    }
    if (m_read_pos != 0) {
        shift_left();
    }
    // After the shift, room is everything past the unparsed bytes, so a 100-byte buffer holding 30
    // unparsed bytes reads at most 70.
    const std::uint32_t room = m_buffer_size - m_write_pos;
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Attempting to read. Available buffer space is [" << room << "] bytes");
    const std::uint32_t n = m_connection->read(m_buffer.get() + m_write_pos, room, state);
    // Also 0 when the connection closed inside the read; *state already reports it.
    if (n == 0) {
        return;
    }
    m_write_pos += n;
    m_unparsed += n;
    parse(state);
}

bool TCPMessageProducer::parse(TCPConnectionState* state) {
    m_parse_pending = true;
    const bool alive = m_newline ? parse_using_newline(state) : parse_using_length(state);
    // On false the reader no longer exists and nothing more of it may be touched.
    if (!alive) {
        return false;
    }
    m_parse_pending = false;
    // A full buffer that holds no complete message never will: the peer's
    // message cannot fit, and the connection would stay readable for ever.
    if (m_write_pos == m_buffer_size && m_read_pos == 0 &&
        m_connection->get_state() != DISCONNECTED) {
        fail(m_buffer_size, "Message does not fit the receive buffer of [", state);
    }
    return true;
}

bool TCPMessageProducer::deliver(std::uint32_t length) {
    TCPMessage* message = new TCPMessage(m_buffer.get() + m_read_pos, length);
    // The message is the component's from the call on, so it is counted as
    // delivered before the call: a component that throws does not get it
    // twice, and the next read stays inside the buffer.
    m_unparsed -= length;
    m_read_pos += length;
    bool alive = true;
    // Each delivery points m_alive at its own local flag and restores the outer one afterwards, so
    // nested deliveries form a chain; when the destructor clears the inner flag, that false is
    // passed outward so every enclosing parse also stops.
    bool* outer = m_alive;
    m_alive = &alive;
    try {
        m_consumer->process_tcp_message(m_connection, message);
    } catch (...) {
        if (alive) {
            m_alive = outer;
        } else if (outer != nullptr) {
            *outer = false;
        }
        // The component's exception goes on to the caller with the chain restored; m_parse_pending
        // stays set for the next read.
        throw;
    }
    if (alive) {
        m_alive = outer;
    } else if (outer != nullptr) {
        *outer = false;
    }
    return alive;
}

bool TCPMessageProducer::parse_using_newline(TCPConnectionState*) {
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Starting parse : read_pos: " << m_read_pos << " write_pos: " << m_write_pos);
    // The bounds are read again on every step: the component may reset the
    // reader from inside a delivery.
    for (std::uint32_t current_pos = m_read_pos; current_pos < m_write_pos; ++current_pos) {
        ONX_LOG_DEBUG(
            m_log_handle, kDebugMask, this,
            "Top of parse loop: current_pos: " << current_pos << " write_pos: " << m_write_pos);
        if (m_buffer[current_pos] != '\n') {
            continue;
        }
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Found newline, current_pos: " << current_pos);
        // With bytes a, b, newline, c, d from read_pos 0, the newline at 2 gives a 3-byte message
        // that keeps its newline; read_pos becomes 3 and c, d wait for more.
        const std::uint32_t length = current_pos - m_read_pos + 1;
        if (!deliver(length)) {
            return false;
        }
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Message length: " << length);
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "New read_pos: " << m_read_pos);
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Ending parse : read_pos: " << m_read_pos << " write_pos: " << m_write_pos);
    // The incomplete tail is moved to the front, so the example above leaves write_pos at 2.
    if (m_read_pos != 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_read_pos, m_unparsed);
        m_write_pos -= m_read_pos;
        m_read_pos = 0;
        ONX_LOG_DEBUG(
            m_log_handle, kDebugMask, this,
            "Shifting buffer left : read_pos: " << m_read_pos << " write_pos: " << m_write_pos);
    }
    return true;
}

bool TCPMessageProducer::parse_using_length(TCPConnectionState* state) {
    if (m_unparsed == 0) {
        return true;
    }
    for (;;) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Inside parse loop");
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      Positions{m_read_pos, m_write_pos, m_unparsed});
        if (m_length_known) {
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          "Message length known to be [" << m_message_length << "] bytes");
            // The message length counts the whole message from read_pos, header included, so that
            // many unparsed bytes must be present.
            if (m_unparsed < m_message_length) {
                break;
            }
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Complete message detected");
            m_length_known = false;
            if (!deliver(m_message_length)) {
                return false;
            }
            ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                          Positions{m_read_pos, m_write_pos, m_unparsed});
            if (m_unparsed == 0) {
                ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                              "Nothing left in buffer, resetting pointers");
                m_read_pos = 0;
                m_write_pos = 0;
                ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                              Positions{m_read_pos, m_write_pos, m_unparsed});
                return true;
            }
        }
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Message length not yet known");
        // Widened to 64 bits so that offset plus size cannot wrap. With offset 2 and size 2, four
        // bytes must be present before the field at read_pos + 2 is decoded.
        if (m_unparsed < static_cast<std::uint64_t>(m_length_offset) + m_length_size) {
            break;
        }
        m_message_length = length_field();
        m_length_known = true;
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                      "Message length has been detected and is [" << m_message_length << "] bytes");
        // A message holds at least its length field and fits the buffer.
        if (m_message_length < m_length_size || m_message_length == 0 ||
            m_message_length > m_buffer_size) {
            // After fail the connection is DISCONNECTED and *state says so; true is returned
            // because the reader itself still exists.
            fail(m_message_length, "Invalid message length of [", state);
            return true;
        }
    }
    ONX_LOG_DEBUG(
        m_log_handle, kDebugMask, this,
        "Partial message: [" << m_unparsed << "] bytes in buffer, waiting for another read()");
    shift_left();
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Leaving parse loop");
    return true;
}

std::uint32_t TCPMessageProducer::length_field() const {
    const std::uint8_t* field = m_buffer.get() + m_read_pos + m_length_offset;
    if (m_ascii) {
        ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Length is ASCII encoded");
        char scratch[kAsciiScratch] = {};
        std::memcpy(scratch, field,
                    m_length_size < kAsciiScratch ? m_length_size : kAsciiScratch - 1);
        // Decimal digits after optional blanks and a sign, up to the first
        // other character; a value outside 32 bits can never fit a buffer.
        const long long value = std::strtoll(scratch, nullptr, 10);
        // A 4-byte field holding the text 0042 yields 42; a minus sign or more than 32 bits turns
        // into the largest value, which the caller's size check then refuses unless the buffer is
        // that large.
        return value < 0 || value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, "Length is Binary encoded");
    switch (m_length_size) {
        case 1:
            return field[0];
        case 2: {
            std::uint16_t value = 0;
            // Copied out rather than cast, so the field needs no alignment; the bytes are taken in
            // the machine's own order.
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        default: {
            // 4 bytes, and the first 4 of an 8-byte field.
            std::uint32_t value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
    }
}

void TCPMessageProducer::shift_left() {
    if (m_read_pos == 0) {
        return;
    }
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this,
                  "Shifting buffer left by [" << m_read_pos << "] bytes");
    // Only the m_unparsed bytes are moved; memmove because source and target overlap.
    std::memmove(m_buffer.get(), m_buffer.get() + m_read_pos, m_unparsed);
    m_write_pos -= m_read_pos;
    m_read_pos = 0;
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, Positions{m_read_pos, m_write_pos, m_unparsed});
}

void TCPMessageProducer::fail(std::uint64_t length, const char* text, TCPConnectionState* state) {
    ONX_LOG_ERR(m_log_handle, 10535, this, text << length << "] bytes. Disconnecting");
    ONX_LOG_DEBUG(m_log_handle, kDebugMask, this, Positions{m_read_pos, m_write_pos, m_unparsed});
    // The connection may already be closed, and disconnect on a DISCONNECTED connection throws
    // BadStateException.
    if (m_connection->get_state() != DISCONNECTED) {
        m_connection->disconnect();
    }
    *state = m_connection->get_state();
}

}  // namespace ONX
