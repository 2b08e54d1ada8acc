/*
 * Holds the state every request shares and the defaults that subclasses replace: a write and a
 * read that take or give nothing, and a finish that posts the byte count when nobody waits. The
 * progress figures are set and read under m_lock.
 */
#include "framework/urllib/RequestClass.h"

#include "framework/threadutils/ScopedMutex.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/Message.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

RequestClass::RequestClass(const std::string& url, bool wait, const SessionId* session,
                           int32_t type)
    : m_progress_valid(false),
      m_progress_total(0),
      m_progress_now(0),
      m_byte_count(0),
      m_id(kRequestFailed),
      m_has_session(session != nullptr),
      m_session(session != nullptr ? *session : nullptr),
      m_url(url),
      m_type(type),
      m_wait(wait),
      m_constructed(true),
      m_store_failed(false) {
    // libcurl's error buffer starts empty, so a failure without a text reads as "".
    m_error[0] = '\0';
}

RequestClass::~RequestClass() {}

size_t RequestClass::write_data(const char*, size_t) {
    urllib_log(4, "urllib: no write function");
    // Taking 0 bytes, fewer than were given, aborts the transfer.
    return 0;
}

size_t RequestClass::read_data(char*, size_t) {
    urllib_log(4, "urllib: no read function");
    return 0;
}

bool RequestClass::finish() {
    if (!m_wait) {
        char count[8];
        encode_byte_count(m_byte_count, count);
        // Encoded as 8 little-endian bytes, the layout Message::byte_count reads back.
        urllib_post_message(new Message(m_type, m_id, count, sizeof count));
    }
    return true;
}

void RequestClass::set_progress(double total, double now) {
    // Holding the lock keeps a reader from seeing the total of one update and the current figure
    // of another.
    threadUtilsNs::ScopedMutex guard(&m_lock);
    m_progress_valid = true;
    m_progress_total = total;
    m_progress_now = now;
}

bool RequestClass::get_progress(double* total, double* now) {
    threadUtilsNs::ScopedMutex guard(&m_lock);
    // Stays false until the first set_progress and leaves the outputs untouched.
    if (!m_progress_valid) {
        return false;
    }
    *total = m_progress_total;
    *now = m_progress_now;
    return true;
}

}  // namespace URLLIB
