#pragma once

// Builds expected message bytes field by field, little-endian, as a handler
// would put them on the wire.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kpxapi/InMessage.h"
#include "kpxapi/MsgVer.h"

namespace kpxapi_test {

class WireBytes {
public:
    template <typename T>
    WireBytes& num(T value) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        m_bytes.append(raw, sizeof(T));
        return *this;
    }
    WireBytes& u8(uint8_t v) { return num(v); }
    WireBytes& u16(uint16_t v) { return num(v); }
    WireBytes& i32(int32_t v) { return num(v); }
    WireBytes& u32(uint32_t v) { return num(v); }
    WireBytes& i64(int64_t v) { return num(v); }
    WireBytes& u64(uint64_t v) { return num(v); }
    WireBytes& str(const std::string& text) {
        u32(static_cast<uint32_t>(text.size()));
        m_bytes += text;
        return *this;
    }
    WireBytes& raw(const std::string& bytes) {
        m_bytes += bytes;
        return *this;
    }
    WireBytes& ver(const KPXAPI::MsgVer& v) {
        m_bytes.append(reinterpret_cast<const char*>(v.data()), 4);
        return *this;
    }
    // The 13-byte message header.
    WireBytes& header(const KPXAPI::MsgVer& v, int32_t type, int32_t correlation,
                      bool reply_expected) {
        return ver(v).i32(type).i32(correlation).u8(reply_expected ? 1 : 0);
    }
    WireBytes& u16_list(const std::vector<uint16_t>& items) {
        u32(static_cast<uint32_t>(items.size()));
        for (uint16_t v : items) {
            u16(v);
        }
        return *this;
    }

    const std::string& bytes() const { return m_bytes; }
    operator const std::string&() const { return m_bytes; }

private:
    std::string m_bytes;
};

// "02 02 00 03 ..." for failure messages.
inline std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes a message for a peer at `peer` the way the sender does.
template <typename M>
std::string encode(M& message, const KPXAPI::MsgVer& peer) {
    std::string bytes;
    bytes.reserve(4096);
    KPXAPI::msgpos_t pos = 0;
    message.serialise(bytes, pos, true, peer);
    return bytes;
}

// Local time is UTC for the time lines of the dumps.
inline void use_utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// The decoded message as its class; throws when it decoded as another.
template <typename T>
std::shared_ptr<T> as(const std::shared_ptr<KPXAPI::KPXClientIn::Message>& msg) {
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(msg);
    if (!typed) {
        throw std::runtime_error("decoded as " + msg->get_msgtype_string());
    }
    return typed;
}

}  // namespace kpxapi_test
