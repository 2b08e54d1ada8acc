#pragma once

#include "framework/urllib/RequestClass.h"

namespace URLLIB {

// A download into a buffer: the caller's, or (for subclasses) one of their
// own. A reply that does not fit aborts the transfer; the buffer then holds
// the chunks that fitted.
class BuffRequestClass : public RequestClass {
public:
    // byte_count: where the final byte count is stored, or nullptr.
    BuffRequestClass(const std::string& url, char* buffer, size_t capacity, uint64_t* byte_count,
                     bool wait, const SessionId* session, int32_t type = kTypeBuffer);

    size_t write_data(const char* data, size_t length) override;
    // Stores the byte count at the caller's address, then the base finish.
    bool finish() override;

protected:
    char* m_cursor;
    char* m_buffer;
    size_t m_capacity;
    uint64_t* m_count_out;
};

}  // namespace URLLIB
