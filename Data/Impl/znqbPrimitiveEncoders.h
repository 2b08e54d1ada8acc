// Encoders of the ZNQB primitive values.
//
// Each writes one value at the encode cursor and advances it. The iterator
// must have a buffer and a cursor, and be at the top level or in a level
// state that takes a primitive (ZNQB_EIS_PRIMITIVE, ZNQB_EIS_FID_DATA or
// ZNQB_EIS_NONE; znqbEncodeBuffer also ZNQB_EIS_CONTAINER); anything else is a
// broken precondition. Room is checked once, against the largest form of the
// type. On any failure nothing is written and the cursor does not move.

#ifndef DATA_IMPL_ZNQBPRIMITIVEENCODERS_H
#define DATA_IMPL_ZNQBPRIMITIVEENCODERS_H

#include "Data/Impl/znqbTypes.h"

// Needs 10 free bytes whatever the value, else ZNQB_RET_BUFFER_TOO_SMALL.
znqbRet znqbEncodeInt(znqbEncodeIterator* iter, const int64_t* value);
znqbRet znqbEncodeUInt(znqbEncodeIterator* iter, const uint64_t* value);
znqbRet znqbEncodeFloat(znqbEncodeIterator* iter, const double* value);

// Needs 8 free bytes (11 for a mantissa outside -2^55..2^55-1). A format
// above 30 gives ZNQB_RET_INVALID_VALUE: such reals come from received data.
znqbRet znqbEncodeReal(znqbEncodeIterator* iter, const znqbReal* value);

// A month above 12, day above 31 or year above 0xFFFFF gives
// ZNQB_RET_INVALID_VALUE. Needs the exact size of the form.
znqbRet znqbEncodeDate(znqbEncodeIterator* iter, const znqbDate* value);

// A precision other than 0, 1 or 2 gives ZNQB_RET_INVALID_VALUE. Bits above
// the form's width (17, 27 or 40 bits) are dropped.
znqbRet znqbEncodeTime(znqbEncodeIterator* iter, const znqbTime* value);
znqbRet znqbEncodeDateTime(znqbEncodeIterator* iter, const znqbDateTime* value);

// Needs length + 3 free bytes; a length above ZNQB_MAX_LENGTH then gives
// ZNQB_RET_INVALID_VALUE. An empty buffer is the single byte 0x00.
znqbRet znqbEncodeBuffer(znqbEncodeIterator* iter, const QelBuffer* value);

// Writes the code form of `code` (0..30) for a primitive type 32..40:
// one byte, or 0x80 0x01 code for a BUFFER code 1..30. Type 32 gives
// ZNQB_RET_UNSUPPORTED_ENCODE_TYPE.
znqbRet znqbEncodePrimitiveCode(znqbEncodeIterator* iter, uint8_t type, znqbCode code);

// Encodes `value` (the record of `type`, 32..40) through the data-type table.
znqbRet znqbEncodePrimitive(znqbEncodeIterator* iter, uint8_t type, const void* value);

#endif  // DATA_IMPL_ZNQBPRIMITIVEENCODERS_H
