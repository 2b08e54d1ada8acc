#pragma once

#include <memory>

#include "framework/urllib/BuffRequestClass.h"

namespace URLLIB {

// A download of at most 10 MiB into a completion message of its own type
// (1), posted whether or not anyone waits.
class MsgRequestClass : public BuffRequestClass {
public:
    // Bytes of data a message or a listing may hold.
    static const size_t kDataCapacity = 10485760;

    MsgRequestClass(const std::string& url, const SessionId* session, bool wait = false,
                    int32_t type = kTypeMessage);

    // Allocates the buffer: 8 bytes for the byte count, then the data.
    bool prepare() override;
    bool finish() override;

protected:
    // The received data so far.
    const char* data() const { return m_buffer + 8; }
    // Empties the buffer for another transfer.
    void rewind();

    std::unique_ptr<char[]> m_storage;
};

}  // namespace URLLIB
