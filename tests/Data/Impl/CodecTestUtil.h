// Helpers shared by the codec tests: hex bytes, encode runs into a buffer,
// encoded buffers over byte runs.

#ifndef TESTS_DATA_IMPL_CODECTESTUTIL_H
#define TESTS_DATA_IMPL_CODECTESTUTIL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbTypes.h"

namespace codectest {

typedef std::vector<unsigned char> Bytes;

// "4F 37 E8" -> {0x4F, 0x37, 0xE8}; blanks are ignored.
inline Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const unsigned char* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            s += ' ';
        }
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

inline std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}

// An encode iterator over its own buffer of `room` bytes.
struct Encoder {
    explicit Encoder(size_t room = 256) : storage(room) {
        std::memset(static_cast<void*>(&iter), 0, sizeof(iter));
        znqbClearEncodeIterator(&iter);
        QelBuffer b = {static_cast<uint32_t>(room), storage.data()};
        znqbSetEncodeIteratorBuffer(&iter, &b);
    }
    Bytes written() const {
        return Bytes(storage.data(), storage.data() + znqbGetEncodedLength(&iter));
    }
    std::string writtenHex() const { return toHex(written()); }

    Bytes storage;
    znqbEncodeIterator iter;
};

// An encoded buffer over bytes (not owned), all at _data.
inline znqbEncBuffer encOf(Bytes& bytes) {
    znqbEncBuffer e;
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.length = static_cast<uint32_t>(bytes.size());
    e._data = bytes.empty() ? nullptr : bytes.data();
    return e;
}

// An encoded buffer whose first `hint` bytes are held in _pad.
inline znqbEncBuffer encWithHint(Bytes& bytes, uint8_t hint) {
    znqbEncBuffer e = encOf(bytes);
    e._hint = hint;
    if (hint != 0) {
        std::memcpy(e._pad, bytes.data(), hint);
    }
    e._data = hint == bytes.size() ? e._pad : bytes.data() + hint;
    return e;
}

// A decode iterator over a payload without length prefix.
inline void decodeOver(znqbDecodeIterator* iter, Bytes& bytes) {
    znqbClearDecodeIterator(iter);
    iter->_pBuffer.length = static_cast<uint32_t>(bytes.size());
    iter->_pBuffer.data = bytes.data();
    iter->_curBufPtr = bytes.data();
    iter->levelInfo[0]._endOfContainer = bytes.data() + bytes.size();
}

}  // namespace codectest

#endif  // TESTS_DATA_IMPL_CODECTESTUTIL_H
