// Internal helpers of the codec: precondition checks, byte order, length
// prefixes, room and bounds, and reading the logical bytes of a znqbEncBuffer.

#ifndef DATA_IMPL_ZNQBUTILS_H
#define DATA_IMPL_ZNQBUTILS_H

#include <cstring>

#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbTypes.h"

constexpr const char* _znqbBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            base = p + 1;
        }
    }
    return base;
}

// For the few small functions on the hottest paths.
#define ZNQB_ALWAYS_INLINE inline __attribute__((always_inline))

// Broken preconditions of the caller's own code; never used for anything that
// received bytes or request text can reach.
#define ZNQB_ASSERT(cond) \
    ((cond) ? (void)0 : znqbAssertFail(#cond, _znqbBaseName(__FILE__), __LINE__))

// Free bytes before the end of the output buffer.
inline size_t _znqbRoom(const znqbEncodeIterator* iter) {
    return iter->_endBufPtr > iter->_curBufPtr
               ? static_cast<size_t>(iter->_endBufPtr - iter->_curBufPtr)
               : 0;
}

// Bytes left before end, 0 when p is null or at or past end.
inline size_t _znqbLeft(const unsigned char* p, const unsigned char* end) {
    return (p != nullptr && end > p) ? static_cast<size_t>(end - p) : 0;
}

inline void _znqbPutBE(unsigned char* p, uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

inline uint64_t _znqbGetBE(const unsigned char* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline int _znqbLengthPrefixSize(uint32_t length) {
    return length < 0x80 ? 1 : (length < 0x4000 ? 2 : 3);
}

// Writes the shortest prefix for length (at most ZNQB_MAX_LENGTH).
inline unsigned char* _znqbPutLengthPrefix(unsigned char* p, uint32_t length) {
    if (length < 0x80) {
        *p++ = static_cast<unsigned char>(length);
    } else if (length < 0x4000) {
        *p++ = static_cast<unsigned char>((length >> 8) | 0x80);
        *p++ = static_cast<unsigned char>(length);
    } else {
        *p++ = static_cast<unsigned char>((length >> 16) | 0xC0);
        *p++ = static_cast<unsigned char>(length >> 8);
        *p++ = static_cast<unsigned char>(length);
    }
    return p;
}

// Size of the prefix announced by its first byte.
inline int _znqbPrefixSizeOf(unsigned char first) {
    return (first & 0x80) == 0 ? 1 : ((first & 0x40) == 0 ? 2 : 3);
}

// Reads a prefix from `avail` readable bytes; returns its size, or 0 when it
// does not fit.
inline int _znqbGetLengthPrefix(const unsigned char* p, size_t avail, uint32_t* length) {
    if (avail == 0) {
        return 0;
    }
    int size = _znqbPrefixSizeOf(p[0]);
    if (avail < static_cast<size_t>(size)) {
        return 0;
    }
    if (size == 1) {
        *length = p[0];
    } else if (size == 2) {
        *length = ((p[0] & 0x3Fu) << 8) | p[1];
    } else {
        *length = ((p[0] & 0x3Fu) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    }
    return size;
}

// Where reads of the current decode level must stop.
inline unsigned char* _znqbDecodeEnd(const znqbDecodeIterator* iter) {
    int level = iter->_decodingLevel < 0 ? 0 : iter->_decodingLevel;
    return iter->levelInfo[level]._endOfContainer;
}

// The logical bytes of an encoding as one contiguous run. For encodings that
// keep leading bytes in _pad the bytes are gathered in scratch, which needs
// room for `length` bytes: callers only do this for lengths up to 16.
inline const unsigned char* _znqbLogicalBytes(const znqbEncBuffer* enc, unsigned char* scratch) {
    if (enc->_hint == 0) {
        return enc->_data;
    }
    if (enc->_hint >= enc->length) {
        return enc->_pad;
    }
    std::memcpy(scratch, enc->_pad, enc->_hint);
    std::memcpy(scratch + enc->_hint, enc->_data, enc->length - enc->_hint);
    return scratch;
}

// Checks what every reader of a znqbEncBuffer relies on.
inline void _znqbCheckEncBuffer(const znqbEncBuffer* enc) {
    ZNQB_ASSERT(enc->_hint <= sizeof(enc->_pad));
    ZNQB_ASSERT(enc->_data != nullptr || enc->length <= enc->_hint);
}

// Writes the logical bytes of an encoding at out.
inline void _znqbPutLogical(unsigned char* out, const znqbEncBuffer* enc) {
    uint32_t inPad = enc->_hint < enc->length ? enc->_hint : enc->length;
    std::memcpy(out, enc->_pad, inPad);
    if (enc->length > inPad) {
        std::memcpy(out + inPad, enc->_data, enc->length - inPad);
    }
}

#endif  // DATA_IMPL_ZNQBUTILS_H
