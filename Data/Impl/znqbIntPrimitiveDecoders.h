// Internal decoding operations: the data-type table's decoders and the two
// extract operations that take the next value's encoded bytes at the decode
// cursor without decoding them.

#ifndef DATA_IMPL_ZNQBINTPRIMITIVEDECODERS_H
#define DATA_IMPL_ZNQBINTPRIMITIVEDECODERS_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbTypes.h"
#include "Data/Impl/znqbUtils.h"

// A typed decoder as the table's decode (value as void*).
template <typename T, znqbRet (*Decode)(const znqbEncBuffer*, T*)>
znqbRet _znqbDecodeAs(const znqbEncBuffer* enc, void* value) {
    return Decode(enc, static_cast<T*>(value));
}

znqbRet _znqbDecodeNoData(const znqbEncBuffer* enc, void* value);
znqbRet _znqbDecodeUnsupported(const znqbEncBuffer* enc, void* value);

// Take the next value at the cursor into `out` (_hint 0, _data at the
// cursor) and move the cursor past it. A value that does not end at or
// before the current level's _endOfContainer gives ZNQB_RET_INCOMPLETE_DATA;
// the cursor and `out` are then left as they were.
// Primitive: a tag byte tells the length (1 + its count, or 2 + the next
// byte after the escape tag 0x1F).
znqbRet _znqbExtractPrimitive(znqbDecodeIterator* iter, znqbEncBuffer* out);
// Length-prefixed: the prefix and the bytes it announces; sets _lengthPrefixed.
znqbRet _znqbExtractLengthPrefixed(znqbDecodeIterator* iter, znqbEncBuffer* out);
// Types without either: ZNQB_RET_UNSUPPORTED_DECODE_TYPE.
znqbRet _znqbExtractUnsupported(znqbDecodeIterator* iter, znqbEncBuffer* out);

// The length of the value at p in its tag-byte form (prefixed false) or as a
// length prefix and bytes (prefixed true), given `avail` readable bytes; 0
// when the value does not end within them.
ZNQB_ALWAYS_INLINE size_t _znqbValueLength(const unsigned char* p, size_t avail, bool prefixed) {
    if (avail == 0) {
        return 0;
    }
    size_t length;
    if (prefixed) {
        uint32_t payload = 0;
        int size = _znqbGetLengthPrefix(p, avail, &payload);
        if (size == 0) {
            return 0;
        }
        length = static_cast<size_t>(size) + payload;
    } else if (p[0] == 0x1F) {
        if (avail < 2) {
            return 0;
        }
        length = 2 + static_cast<size_t>(p[1]);
    } else {
        length = 1 + static_cast<size_t>(p[0] >> 5);
    }
    return length <= avail ? length : 0;
}

// Points `out` at a value found by _znqbValueLength (its _pad is left alone).
ZNQB_ALWAYS_INLINE void _znqbSetValue(znqbEncBuffer* out, unsigned char* p, size_t length,
                                      bool prefixed) {
    out->length = static_cast<uint32_t>(length);
    out->_data = p;
    out->_hint = 0;
    out->_lengthPrefixed = prefixed ? 1 : 0;
}

#endif  // DATA_IMPL_ZNQBINTPRIMITIVEDECODERS_H
