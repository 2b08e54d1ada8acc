// Internal encoding operations: the data-type table's encoders, the copies of
// pre-encoded data, and raw writers of the primitive forms for callers that
// did their own state and room checks.

#ifndef DATA_IMPL_ZNQBINTPRIMITIVEENCODERS_H
#define DATA_IMPL_ZNQBINTPRIMITIVEENCODERS_H

#include <cstring>

#include "Data/Impl/znqbTypes.h"
#include "Data/Impl/znqbUtils.h"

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
// room past the form). Preconditions as the public encoders check them
// (format <= 30, date in range, precision 0..2). Defined here so that the
// containers' hot paths inline them.

// Fewest bytes holding v as a two's-complement number (1..8).
inline unsigned _znqbSignedBytes(int64_t v) {
    uint64_t x = static_cast<uint64_t>(v ^ (v >> 63));
    unsigned bits = x == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(x));
    return bits / 8 + 1;
}

// Fewest bytes holding v as an unsigned number (1..8).
inline unsigned _znqbUnsignedBytes(uint64_t v) {
    unsigned bits = v == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(v));
    return bits <= 8 ? 1 : (bits + 7) / 8;
}

// Writes a tag and up to 7 value bytes as one 8-byte big-endian store; the
// callers have checked room for at least 8 bytes.
inline unsigned char* _znqbPutTagged(unsigned char* p, unsigned char tag, uint64_t v, unsigned n) {
    uint64_t word = (static_cast<uint64_t>(tag) << 56) | ((v << (64 - 8 * n)) >> 8);
    word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof(word));
    return p + 1 + n;
}

inline unsigned char* _znqbPutCounted(unsigned char* p, uint64_t v, unsigned n) {
    if (n < 8) {
        return _znqbPutTagged(p, static_cast<unsigned char>(n << 5), v, n);
    }
    *p++ = 0x1F;
    *p++ = 0x08;
    uint64_t be = __builtin_bswap64(v);
    std::memcpy(p, &be, sizeof(be));
    return p + 8;
}

inline unsigned _znqbMonthYearBytes(uint32_t year) {
    return year <= 15 ? 1 : (year <= 0xFFF ? 2 : 3);
}

inline unsigned char* _znqbPutMonthYear(unsigned char* p, const znqbDate* date, unsigned m) {
    uint64_t v =
        (static_cast<uint64_t>(date->month) << (m == 1 ? 4 : (m == 2 ? 12 : 20))) | date->year;
    _znqbPutBE(p, v, m);
    return p + m;
}

inline unsigned _znqbTimeBytes(uint8_t precision) {
    return precision == 0 ? 2 : (precision == 1 ? 3 : 5);
}

// The tag's precision and high bits for a time value.
inline unsigned char _znqbTimeTagBits(uint8_t precision, uint64_t value) {
    if (precision == 0) {
        return static_cast<unsigned char>((value >> 16) & 1);
    }
    if (precision == 1) {
        return static_cast<unsigned char>(0x08 | ((value >> 24) & 7));
    }
    return 0x10;
}

inline bool _znqbDateInRange(const znqbDate* date) {
    return date->month <= 12 && date->day <= 31 && date->year <= 0xFFFFF;
}

inline unsigned _znqbDateSize(const znqbDate* date) {
    return 1 + _znqbMonthYearBytes(date->year);
}

inline unsigned _znqbTimeSize(uint8_t precision) {
    return 1 + _znqbTimeBytes(precision);
}

inline unsigned _znqbDateTimeSize(const znqbDate* date, uint8_t precision) {
    unsigned n = _znqbTimeBytes(precision) + 1 + _znqbMonthYearBytes(date->year);
    return n > 7 ? n + 2 : n + 1;
}

inline unsigned char* _znqbPutInt(unsigned char* p, int64_t v) {
    return _znqbPutCounted(p, static_cast<uint64_t>(v), _znqbSignedBytes(v));
}

inline unsigned char* _znqbPutUInt(unsigned char* p, uint64_t v) {
    return _znqbPutCounted(p, v, _znqbUnsignedBytes(v));
}

inline unsigned char* _znqbPutFloat(unsigned char* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    unsigned zeroBytes = bits == 0 ? 7 : static_cast<unsigned>(__builtin_ctzll(bits)) / 8;
    if (zeroBytes > 7) {
        zeroBytes = 7;
    }
    unsigned n = 8 - zeroBytes;
    return _znqbPutCounted(p, bits >> (8 * zeroBytes), n);
}

inline unsigned char* _znqbPutReal(unsigned char* p, uint8_t format, int64_t mantissa) {
    unsigned n = _znqbSignedBytes(mantissa);
    if (n <= 7) {
        return _znqbPutTagged(p, static_cast<unsigned char>((n << 5) | (format & 0x1F)),
                              static_cast<uint64_t>(mantissa), n);
    }
    *p++ = 0x1F;
    *p++ = 0x09;
    *p++ = format;
    _znqbPutBE(p, static_cast<uint64_t>(mantissa), 8);
    return p + 8;
}

inline unsigned char* _znqbPutDate(unsigned char* p, const znqbDate* date) {
    unsigned m = _znqbMonthYearBytes(date->year);
    *p++ = static_cast<unsigned char>((m << 5) | (date->day & 0x1F));
    return _znqbPutMonthYear(p, date, m);
}

inline unsigned char* _znqbPutTime(unsigned char* p, uint8_t precision, uint64_t value) {
    unsigned n = _znqbTimeBytes(precision);
    *p++ = static_cast<unsigned char>((n << 5) | _znqbTimeTagBits(precision, value));
    _znqbPutBE(p, value, n);
    return p + n;
}

inline unsigned char* _znqbPutDateTime(unsigned char* p, const znqbDate* date, uint8_t precision,
                                       uint64_t value) {
    unsigned t = _znqbTimeBytes(precision);
    unsigned m = _znqbMonthYearBytes(date->year);
    unsigned n = t + 1 + m;
    if (n > 7) {
        // Microseconds with a year above 15: the escape form, always microseconds.
        *p++ = 0x1F;
        *p++ = static_cast<unsigned char>(n);
    } else {
        *p++ = static_cast<unsigned char>((n << 5) | _znqbTimeTagBits(precision, value));
    }
    _znqbPutBE(p, value, t);
    p += t;
    *p++ = date->day;
    return _znqbPutMonthYear(p, date, m);
}

// The value checks and writes of the encoders, without the state check.
inline znqbRet _znqbWriteInt(znqbEncodeIterator* iter, const int64_t* value) {
    if (_znqbRoom(iter) < 10) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutInt(iter->_curBufPtr, *value);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteUInt(znqbEncodeIterator* iter, const uint64_t* value) {
    if (_znqbRoom(iter) < 10) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutUInt(iter->_curBufPtr, *value);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteFloat(znqbEncodeIterator* iter, const double* value) {
    if (_znqbRoom(iter) < 10) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutFloat(iter->_curBufPtr, *value);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteReal(znqbEncodeIterator* iter, const znqbReal* value) {
    if (value->format > ZNQB_REAL_MAX_DIVISOR) {
        return ZNQB_RET_INVALID_VALUE;
    }
    int64_t m = value->mantissa;
    bool shortForm = m >= -(INT64_C(1) << 55) && m < (INT64_C(1) << 55);
    if (_znqbRoom(iter) < (shortForm ? 8u : 11u)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutReal(iter->_curBufPtr, value->format, m);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteDate(znqbEncodeIterator* iter, const znqbDate* value) {
    if (!_znqbDateInRange(value)) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (_znqbRoom(iter) < _znqbDateSize(value)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutDate(iter->_curBufPtr, value);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteTime(znqbEncodeIterator* iter, const znqbTime* value) {
    if (value->precision > ZNQB_TIME_MICROSECONDS) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (_znqbRoom(iter) < _znqbTimeSize(value->precision)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutTime(iter->_curBufPtr, value->precision, value->value);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteDateTime(znqbEncodeIterator* iter, const znqbDateTime* value) {
    if (!_znqbDateInRange(&value->date) || value->time.precision > ZNQB_TIME_MICROSECONDS) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (_znqbRoom(iter) < _znqbDateTimeSize(&value->date, value->time.precision)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr =
        _znqbPutDateTime(iter->_curBufPtr, &value->date, value->time.precision, value->time.value);
    return ZNQB_RET_SUCCESS;
}

inline znqbRet _znqbWriteBuffer(znqbEncodeIterator* iter, const QelBuffer* value) {
    ZNQB_ASSERT(value->data != nullptr || value->length == 0);
    if (_znqbRoom(iter) < static_cast<size_t>(value->length) + 3) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (value->length > ZNQB_MAX_LENGTH) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned char* p = _znqbPutLengthPrefix(iter->_curBufPtr, value->length);
    if (value->length != 0) {
        std::memcpy(p, value->data, value->length);
    }
    iter->_curBufPtr = p + value->length;
    return ZNQB_RET_SUCCESS;
}

// The value of a primitive type 33..40 as the table's encoder writes it, for
// callers that checked the iterator's state themselves; another type gives
// ZNQB_RET_UNSUPPORTED_ENCODE_TYPE.
inline znqbRet _znqbEncodeValue(znqbEncodeIterator* iter, uint8_t type, const void* value) {
    ZNQB_ASSERT(value != nullptr);
    switch (type) {
        case ZNQB_DATA_DT_INTEGER:
            return _znqbWriteInt(iter, static_cast<const int64_t*>(value));
        case ZNQB_DATA_DT_UNSIGNED_INTEGER:
            return _znqbWriteUInt(iter, static_cast<const uint64_t*>(value));
        case ZNQB_DATA_DT_FLOAT:
            return _znqbWriteFloat(iter, static_cast<const double*>(value));
        case ZNQB_DATA_DT_REAL:
            return _znqbWriteReal(iter, static_cast<const znqbReal*>(value));
        case ZNQB_DATA_DT_DATE:
            return _znqbWriteDate(iter, static_cast<const znqbDate*>(value));
        case ZNQB_DATA_DT_TIME:
            return _znqbWriteTime(iter, static_cast<const znqbTime*>(value));
        case ZNQB_DATA_DT_DATETIME:
            return _znqbWriteDateTime(iter, static_cast<const znqbDateTime*>(value));
        case ZNQB_DATA_DT_BUFFER:
            return _znqbWriteBuffer(iter, static_cast<const QelBuffer*>(value));
        default:
            return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
}

// The room _znqbPutValue needs for a value of a primitive type 33..40: at
// least what the type's encoder requires, and 11 bytes for every type but
// BUFFER, so that it can store whole words. With that much free, only the
// value itself can make the encoding fail.
ZNQB_ALWAYS_INLINE size_t _znqbValueRoom(uint8_t type, const void* value) {
    if (type == ZNQB_DATA_DT_BUFFER) {
        return static_cast<size_t>(static_cast<const QelBuffer*>(value)->length) + 8;
    }
    return 11;
}

// Copies a run of bytes, short ones with word moves inside the run.
ZNQB_ALWAYS_INLINE void _znqbCopyShort(unsigned char* dst, const unsigned char* src, size_t n) {
    if (n > 16) {
        std::memcpy(dst, src, n);
        return;
    }
    uint64_t a;
    if (n >= 8) {
        uint64_t b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
}

// Writes the value of a primitive type 33..40 at *p, which has
// _znqbValueRoom bytes of room, and moves *p past it. The statuses are those
// of the encoders when the room is there.
ZNQB_ALWAYS_INLINE znqbRet _znqbPutValue(unsigned char** p, uint8_t type, const void* value) {
    switch (type) {
        case ZNQB_DATA_DT_INTEGER:
            *p = _znqbPutInt(*p, *static_cast<const int64_t*>(value));
            return ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_UNSIGNED_INTEGER:
            *p = _znqbPutUInt(*p, *static_cast<const uint64_t*>(value));
            return ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_FLOAT:
            *p = _znqbPutFloat(*p, *static_cast<const double*>(value));
            return ZNQB_RET_SUCCESS;
        case ZNQB_DATA_DT_REAL: {
            const znqbReal* real = static_cast<const znqbReal*>(value);
            if (real->format > ZNQB_REAL_MAX_DIVISOR) {
                return ZNQB_RET_INVALID_VALUE;
            }
            *p = _znqbPutReal(*p, real->format, real->mantissa);
            return ZNQB_RET_SUCCESS;
        }
        case ZNQB_DATA_DT_DATE: {
            const znqbDate* date = static_cast<const znqbDate*>(value);
            if (!_znqbDateInRange(date)) {
                return ZNQB_RET_INVALID_VALUE;
            }
            unsigned m = _znqbMonthYearBytes(date->year);
            uint64_t v = (static_cast<uint64_t>(date->month) << (m == 1 ? 4 : (m == 2 ? 12 : 20))) |
                         date->year;
            *p = _znqbPutTagged(*p, static_cast<unsigned char>((m << 5) | date->day), v, m);
            return ZNQB_RET_SUCCESS;
        }
        case ZNQB_DATA_DT_TIME: {
            const znqbTime* time = static_cast<const znqbTime*>(value);
            if (time->precision > ZNQB_TIME_MICROSECONDS) {
                return ZNQB_RET_INVALID_VALUE;
            }
            unsigned n = _znqbTimeBytes(time->precision);
            *p = _znqbPutTagged(*p,
                                static_cast<unsigned char>(
                                    (n << 5) | _znqbTimeTagBits(time->precision, time->value)),
                                time->value, n);
            return ZNQB_RET_SUCCESS;
        }
        case ZNQB_DATA_DT_DATETIME: {
            const znqbDateTime* dt = static_cast<const znqbDateTime*>(value);
            if (!_znqbDateInRange(&dt->date) || dt->time.precision > ZNQB_TIME_MICROSECONDS) {
                return ZNQB_RET_INVALID_VALUE;
            }
            *p = _znqbPutDateTime(*p, &dt->date, dt->time.precision, dt->time.value);
            return ZNQB_RET_SUCCESS;
        }
        case ZNQB_DATA_DT_BUFFER: {
            const QelBuffer* buffer = static_cast<const QelBuffer*>(value);
            ZNQB_ASSERT(buffer->data != nullptr || buffer->length == 0);
            if (buffer->length > ZNQB_MAX_LENGTH) {
                return ZNQB_RET_INVALID_VALUE;
            }
            unsigned char* q = _znqbPutLengthPrefix(*p, buffer->length);
            if (buffer->length != 0) {
                _znqbCopyShort(q, buffer->data, buffer->length);
            }
            *p = q + buffer->length;
            return ZNQB_RET_SUCCESS;
        }
        default:
            return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
}

#endif  // DATA_IMPL_ZNQBINTPRIMITIVEENCODERS_H
