/*
 * Keeps either a byte count or a listing chain's pointer in the message's byte vector.
 * take_listing moves the pointer out, so the destructor frees only a chain that nobody took.
 */
#include "framework/urllib/Message.h"

#include <cstring>

#include "framework/urllib/FtpListing.h"
#include "framework/urllib/RequestClass.h"

namespace URLLIB {

Message::~Message() {
    urllib_free_listing(take_listing());
}

Message* Message::listing(int32_t type, int32_t id, ListEntry* chain) {
    Message* m = new Message(type, id);
    // The pointer's own bytes are stored, so data.size() == sizeof chain marks a chain not yet
    // taken.
    m->data.resize(sizeof chain);
    std::memcpy(m->data.data(), &chain, sizeof chain);
    return m;
}

uint64_t Message::byte_count() const {
    if (data.size() < 8 || type == kTypeListing || type == kTypeNames) {
        return 0;
    }
    uint64_t count = 0;
    // Reads byte 7 down to byte 0, so byte 0 ends up lowest (little-endian).
    for (int i = 7; i >= 0; --i) {
        count = (count << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    }
    return count;
}

ListEntry* Message::take_listing() {
    ListEntry* chain = nullptr;
    if ((type == kTypeListing || type == kTypeNames) && data.size() == sizeof chain) {
        std::memcpy(&chain, data.data(), sizeof chain);
        data.clear();
    }
    return chain;
}

}  // namespace URLLIB
