/*
 * Downloads into one owned buffer whose first 8 bytes are reserved for the byte count. finish
 * writes the count there and posts the used part of the buffer as a message.
 */
#include "framework/urllib/MsgRequestClass.h"

#include <new>

#include "framework/urllib/Internal.h"
#include "framework/urllib/Message.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

MsgRequestClass::MsgRequestClass(const std::string& url, const SessionId* session, bool wait,
                                 int32_t type)
    : BuffRequestClass(url, nullptr, 0, nullptr, wait, session, type) {}

bool MsgRequestClass::prepare() {
    m_storage.reset(new (std::nothrow) char[kDataCapacity + 8]);
    if (m_storage == nullptr) {
        urllib_log(4, "urllib: failed to allocate memory for url");
        return false;
    }
    m_buffer = m_storage.get();
    // The capacity includes the 8-byte header; rewind starts the cursor past it.
    m_capacity = kDataCapacity + 8;
    rewind();
    return true;
}

void MsgRequestClass::rewind() {
    m_cursor = m_buffer + 8;
    m_byte_count = 0;
}

bool MsgRequestClass::finish() {
    encode_byte_count(m_byte_count, m_buffer);
    // Posted whatever the wait flag is, unlike the base finish. The size is the count + 8, so 100
    // bytes give 108.
    urllib_post_message(new Message(m_type, m_id, m_buffer, static_cast<size_t>(m_byte_count) + 8));
    return true;
}

}  // namespace URLLIB
