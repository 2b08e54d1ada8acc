// Arbitrary bytes as a received message body: decoding either gives a
// message, which dumps and writes itself back, or fails with the two errors
// the decoder documents.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "kpxapi/InMessage.h"
#include "kpxapi/OutMessage.h"

namespace {

template <typename Decode>
void exercise(const std::string& body, Decode&& decode) {
    try {
        auto msg = decode(body);
        msg->dump();
        std::string again;
        KPXAPI::msgpos_t pos = 0;
        msg->serialise(again, pos, true, KPXAPI::CURRENT_MSG_VER);
        decode(again)->dump();
    } catch (const std::out_of_range&) {
    } catch (const std::length_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    exercise(body, [](const std::string& b) { return KPXAPI::KPXClientIn::decode(b); });
    exercise(body, [](const std::string& b) { return KPXAPI::KPXClientOut::decode(b); });
    return 0;
}
