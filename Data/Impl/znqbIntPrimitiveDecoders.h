// Internal decoding operations: the data-type table's decoders and the two
// extract operations that take the next value's encoded bytes at the decode
// cursor without decoding them.

#ifndef DATA_IMPL_ZNQBINTPRIMITIVEDECODERS_H
#define DATA_IMPL_ZNQBINTPRIMITIVEDECODERS_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbTypes.h"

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

#endif  // DATA_IMPL_ZNQBINTPRIMITIVEDECODERS_H
