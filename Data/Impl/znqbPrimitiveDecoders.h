// Decoders of the ZNQB primitive values.
//
// Each reads the logical encoding of a znqbEncBuffer (the first _hint bytes
// from _pad, the rest from _data; `length` bytes in all) and fills a value
// record. No decoder reads outside those bytes: a tag, prefix or count that
// does not agree with `length` gives a negative status. A one-byte encoding
// is a primitive code: the decoder returns the code (0..30) instead of
// ZNQB_RET_SUCCESS. After a negative status the record must not be used.

#ifndef DATA_IMPL_ZNQBPRIMITIVEDECODERS_H
#define DATA_IMPL_ZNQBPRIMITIVEDECODERS_H

#include "Data/Impl/znqbTypes.h"

// On a code the value is set to 0.
znqbRet znqbDecodeInt(const znqbEncBuffer* enc, int64_t* value);
znqbRet znqbDecodeUInt(const znqbEncBuffer* enc, uint64_t* value);
znqbRet znqbDecodeFloat(const znqbEncBuffer* enc, double* value);

// On a code the record is not touched. A decoded real may carry format 31.
znqbRet znqbDecodeReal(const znqbEncBuffer* enc, znqbReal* value);
znqbRet znqbDecodeDate(const znqbEncBuffer* enc, znqbDate* value);
znqbRet znqbDecodeTime(const znqbEncBuffer* enc, znqbTime* value);
znqbRet znqbDecodeDateTime(const znqbEncBuffer* enc, znqbDateTime* value);

// Points value->data at the buffer's bytes inside the encoding (nothing is
// copied) and sets value->length. A code form (0x00, or 0x80 0x01 code)
// returns the code with value->data set to enc->_data and length untouched.
znqbRet znqbDecodeBuffer(const znqbEncBuffer* enc, QelBuffer* value);

// Decodes through the data-type table; a type outside 33..40 (a map key type
// from the wire, say) gives ZNQB_RET_UNSUPPORTED_DECODE_TYPE.
znqbRet znqbDecodePrimitive(const znqbEncBuffer* enc, uint8_t type, void* value);

#endif  // DATA_IMPL_ZNQBPRIMITIVEDECODERS_H
