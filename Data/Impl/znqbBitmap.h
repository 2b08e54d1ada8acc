// Presence bitmaps of set blocks: 7 data bits per byte, least significant
// first; the eighth bit of each byte carries the marks when the bitmap is
// written out (0 in the first byte, 1 in the others), so a reader finds a
// trailing bitmap by walking back over bytes whose high bit is 1.

#ifndef DATA_IMPL_ZNQBBITMAP_H
#define DATA_IMPL_ZNQBBITMAP_H

#include <cstring>

#include "Data/Impl/znqbTypes.h"
#include "Data/Impl/znqbUtils.h"

// Starts an empty bitmap in the level's 25-byte buffer.
inline void _znqbBitmapStart(znqbEncodeLevelInfo* level) {
    std::memset(level->_bitmap, 0, sizeof(level->_bitmap));
    level->_bitmapWriter = {level->_bitmap, 0};
}

// Appends the low n bits (0..56) of value. ZNQB_RET_BUFFER_TOO_SMALL when
// they would pass the bitmap's 25 bytes (175 data bits).
inline znqbRet _znqbBitmapAppend(znqbEncodeLevelInfo* level, uint64_t value, unsigned n) {
    ZNQB_ASSERT(n <= 56);
    if (n == 0) {
        return ZNQB_RET_SUCCESS;
    }
    value &= (UINT64_C(1) << n) - 1;
    znqbBitmapWriter& w = level->_bitmapWriter;
    unsigned char* last = level->_bitmap + ZNQB_BITMAP_BYTES - 1;
    *w.cur |= static_cast<unsigned char>(value << w.bitPos);
    int bitPos = w.bitPos + static_cast<int>(n);
    while (bitPos > 7) {
        if (w.cur == last) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        bitPos -= 7;
        ++w.cur;
        *w.cur = static_cast<unsigned char>(value >> (n - static_cast<unsigned>(bitPos)));
    }
    w.bitPos = static_cast<int8_t>(bitPos);
    return ZNQB_RET_SUCCESS;
}

// Bytes up to the one holding the last bit appended (0 when none was).
inline size_t _znqbBitmapBytes(const znqbEncodeLevelInfo* level) {
    const znqbBitmapWriter& w = level->_bitmapWriter;
    return w.bitPos == 0 ? 0 : static_cast<size_t>(w.cur - level->_bitmap) + 1;
}

// True when any data bit of the first `bytes` bytes is 1.
inline bool _znqbBitmapAnySet(const znqbEncodeLevelInfo* level, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        if ((level->_bitmap[i] & 0x7F) != 0) {
            return true;
        }
    }
    return false;
}

// Writes the first `bytes` bytes with their marks.
inline void _znqbBitmapWriteOut(unsigned char* out, const znqbEncodeLevelInfo* level,
                                size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>((level->_bitmap[i] & 0x7F) | (i == 0 ? 0x00 : 0x80));
    }
}

// Reads n bits (0..56); bits at or past the bitmap's end read as 0.
inline uint64_t _znqbBitmapRead(znqbDecodeLevelInfo* level, unsigned n) {
    ZNQB_ASSERT(n <= 56);
    if (n == 0) {
        return 0;
    }
    znqbBitmapReader& r = level->_bitmapReader;
    const unsigned char* end = level->_bitmapEnd;
    uint64_t value = r.cur < end ? static_cast<uint64_t>(*r.cur & 0x7F) >> r.bitPos : 0;
    int bitPos = r.bitPos + static_cast<int>(n);
    while (bitPos > 7) {
        bitPos -= 7;
        if (r.cur < end) {
            ++r.cur;
        }
        uint64_t byte = r.cur < end ? (*r.cur & 0x7F) : 0;
        value |= byte << (n - static_cast<unsigned>(bitPos));
    }
    r.bitPos = static_cast<int8_t>(bitPos);
    return value & ((UINT64_C(1) << n) - 1);
}

#endif  // DATA_IMPL_ZNQBBITMAP_H
