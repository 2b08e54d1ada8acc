// Internal encoding operations: the data-type table's encoders, the copies of
// pre-encoded data, and raw writers of the primitive forms for callers that
// did their own state and room checks.

#ifndef DATA_IMPL_ZNQBINTPRIMITIVEENCODERS_H
#define DATA_IMPL_ZNQBINTPRIMITIVEENCODERS_H

#include "Data/Impl/znqbTypes.h"

// The table's encoders: as the public ones, also accepting ZNQB_EIS_SET_DATA.
znqbRet _znqbEncodeIntAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeUIntAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeFloatAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeRealAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeDateAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeTimeAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeDateTimeAny(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeBufferAny(znqbEncodeIterator* iter, const void* value);
// NO_DATA writes nothing; the rest refuse with ZNQB_RET_UNSUPPORTED_ENCODE_TYPE.
znqbRet _znqbEncodeNoData(znqbEncodeIterator* iter, const void* value);
znqbRet _znqbEncodeUnsupported(znqbEncodeIterator* iter, const void* value);

// Copies of pre-encoded data (rows 0..3 of znqbPreEncodedTable).
// Primitive: the encoding unchanged; needs `length` bytes.
znqbRet _znqbCopyEncPrimitive(znqbEncodeIterator* iter, const znqbEncBuffer* enc);
// Buffer: the encoding unchanged; needs length + 3 bytes.
znqbRet _znqbCopyEncBuffer(znqbEncodeIterator* iter, const znqbEncBuffer* enc);
// Container: a length prefix unless the data has one, then the bytes.
znqbRet _znqbCopyEncContainer(znqbEncodeIterator* iter, const znqbEncBuffer* enc);
// The encoding without its lead byte (a one-byte code as the code).
znqbRet _znqbCopyEncWithoutLeadByte(znqbEncodeIterator* iter, const znqbEncBuffer* enc);

// Raw writers: each writes the standard form at p and returns the position
// after it. Room: 10 bytes for integers and floats, 8 for reals with a
// mantissa within -2^55..2^55-1 and 11 for others, 4 for dates, 6 for
// times, 11 for date-times (the writers may store scratch bytes up to that
// room past the form). Preconditions as the public
// encoders check them (format <= 30, date in range, precision 0..2).
unsigned char* _znqbPutInt(unsigned char* p, int64_t v);
unsigned char* _znqbPutUInt(unsigned char* p, uint64_t v);
unsigned char* _znqbPutFloat(unsigned char* p, double v);
unsigned char* _znqbPutReal(unsigned char* p, uint8_t format, int64_t mantissa);
unsigned char* _znqbPutDate(unsigned char* p, const znqbDate* date);
unsigned char* _znqbPutTime(unsigned char* p, uint8_t precision, uint64_t value);
unsigned char* _znqbPutDateTime(unsigned char* p, const znqbDate* date, uint8_t precision,
                                uint64_t value);

// True when the date can be encoded (month <= 12, day <= 31, year <= 0xFFFFF).
bool _znqbDateInRange(const znqbDate* date);
// Sizes of the forms.
unsigned _znqbDateSize(const znqbDate* date);
unsigned _znqbTimeSize(uint8_t precision);
unsigned _znqbDateTimeSize(const znqbDate* date, uint8_t precision);

#endif  // DATA_IMPL_ZNQBINTPRIMITIVEENCODERS_H
