#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/urllib/ListEntry.h"

namespace URLLIB {

// A completion message of a request that nobody waited for.
//
// Its data by type: 0 (failure), none; 1, the byte count as an unsigned
// 64-bit little-endian integer followed by the downloaded bytes; 4 and 5, the
// entry chain of the listing, which the message owns until take_listing
// hands it over; every other type, the 8-byte byte count.
class Message {
public:
    Message(int32_t type_code, int32_t request_id) : type(type_code), id(request_id) {}
    Message(int32_t type_code, int32_t request_id, const char* bytes, size_t size)
        : type(type_code), id(request_id), data(bytes, bytes + size) {}
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // A listing message (type 4 or 5) that carries chain.
    static Message* listing(int32_t type, int32_t id, ListEntry* chain);

    // The byte count at the start of the data, or 0 when there is none.
    uint64_t byte_count() const;

    // Hands the entry chain of a listing message over to the caller (nullptr
    // for other messages, or when it was taken already).
    ListEntry* take_listing();

    int32_t type;
    int32_t id;
    std::vector<char> data;
};

typedef std::shared_ptr<Message> MessagePtr;

}  // namespace URLLIB
