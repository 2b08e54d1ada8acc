#include "Data/Impl/znqbPrimitiveEncoders.h"

#include <cstring>

#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIntPrimitiveEncoders.h"
#include "Data/Impl/znqbUtils.h"

namespace {

enum : unsigned { kAllowContainer = 1, kAllowSet = 2 };

void checkEncodeState(const znqbEncodeIterator* iter, unsigned allow) {
    ZNQB_ASSERT(iter != nullptr);
    ZNQB_ASSERT(iter->_pBuffer.data != nullptr && iter->_curBufPtr != nullptr);
    if (iter->_encodingLevel == -1) {
        return;
    }
    ZNQB_ASSERT(iter->_encodingLevel >= 0 && iter->_encodingLevel < ZNQB_MAX_LEVELS);
    uint8_t state = iter->levelInfo[iter->_encodingLevel]._encodingState;
    ZNQB_ASSERT(state == ZNQB_EIS_PRIMITIVE || state == ZNQB_EIS_FID_DATA ||
                state == ZNQB_EIS_NONE ||
                ((allow & kAllowContainer) != 0 && state == ZNQB_EIS_CONTAINER) ||
                ((allow & kAllowSet) != 0 && state == ZNQB_EIS_SET_DATA));
}

// Fewest bytes holding v as a two's-complement number (1..8).
unsigned signedBytes(int64_t v) {
    uint64_t x = static_cast<uint64_t>(v ^ (v >> 63));
    unsigned bits = x == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(x));
    return bits / 8 + 1;
}

// Fewest bytes holding v as an unsigned number (1..8).
unsigned unsignedBytes(uint64_t v) {
    unsigned bits = v == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(v));
    return bits <= 8 ? 1 : (bits + 7) / 8;
}

// Writes a tag and up to 7 value bytes as one 8-byte big-endian store; the
// callers have checked room for at least 8 bytes.
unsigned char* putTagged(unsigned char* p, unsigned char tag, uint64_t v, unsigned n) {
    uint64_t word = (static_cast<uint64_t>(tag) << 56) | ((v << (64 - 8 * n)) >> 8);
    word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof(word));
    return p + 1 + n;
}

unsigned char* putCounted(unsigned char* p, uint64_t v, unsigned n) {
    if (n < 8) {
        return putTagged(p, static_cast<unsigned char>(n << 5), v, n);
    }
    *p++ = 0x1F;
    *p++ = 0x08;
    uint64_t be = __builtin_bswap64(v);
    std::memcpy(p, &be, sizeof(be));
    return p + 8;
}

unsigned monthYearBytes(uint32_t year) {
    return year <= 15 ? 1 : (year <= 0xFFF ? 2 : 3);
}

unsigned char* putMonthYear(unsigned char* p, const znqbDate* date, unsigned m) {
    uint64_t v =
        (static_cast<uint64_t>(date->month) << (m == 1 ? 4 : (m == 2 ? 12 : 20))) | date->year;
    _znqbPutBE(p, v, m);
    return p + m;
}

unsigned timeBytes(uint8_t precision) {
    return precision == 0 ? 2 : (precision == 1 ? 3 : 5);
}

// The tag's precision and high bits for a time value.
unsigned char timeTagBits(uint8_t precision, uint64_t value) {
    if (precision == 0) {
        return static_cast<unsigned char>((value >> 16) & 1);
    }
    if (precision == 1) {
        return static_cast<unsigned char>(0x08 | ((value >> 24) & 7));
    }
    return 0x10;
}

znqbRet encodeInt(znqbEncodeIterator* iter, const int64_t* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    if (_znqbRoom(iter) < 10) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutInt(iter->_curBufPtr, *value);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeUInt(znqbEncodeIterator* iter, const uint64_t* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    if (_znqbRoom(iter) < 10) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutUInt(iter->_curBufPtr, *value);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeFloat(znqbEncodeIterator* iter, const double* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    if (_znqbRoom(iter) < 10) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutFloat(iter->_curBufPtr, *value);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeReal(znqbEncodeIterator* iter, const znqbReal* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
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

znqbRet encodeDate(znqbEncodeIterator* iter, const znqbDate* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    if (!_znqbDateInRange(value)) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (_znqbRoom(iter) < _znqbDateSize(value)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutDate(iter->_curBufPtr, value);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeTime(znqbEncodeIterator* iter, const znqbTime* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    if (value->precision > ZNQB_TIME_MICROSECONDS) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (_znqbRoom(iter) < _znqbTimeSize(value->precision)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutTime(iter->_curBufPtr, value->precision, value->value);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeDateTime(znqbEncodeIterator* iter, const znqbDateTime* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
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

znqbRet encodeBuffer(znqbEncodeIterator* iter, const QelBuffer* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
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

// Checks shared by the copies of pre-encoded data.
void checkCopy(const znqbEncodeIterator* iter, const znqbEncBuffer* enc) {
    ZNQB_ASSERT(iter != nullptr && enc != nullptr);
    ZNQB_ASSERT(iter->_curBufPtr != nullptr);
    _znqbCheckEncBuffer(enc);
}

znqbRet copyLogical(znqbEncodeIterator* iter, const znqbEncBuffer* enc, size_t extraRoom) {
    checkCopy(iter, enc);
    ZNQB_ASSERT(enc->length != 0);
    if (_znqbRoom(iter) < enc->length + extraRoom) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    _znqbPutLogical(iter->_curBufPtr, enc);
    iter->_curBufPtr += enc->length;
    return ZNQB_RET_SUCCESS;
}

}  // namespace

bool _znqbDateInRange(const znqbDate* date) {
    return date->month <= 12 && date->day <= 31 && date->year <= 0xFFFFF;
}

unsigned _znqbDateSize(const znqbDate* date) {
    return 1 + monthYearBytes(date->year);
}

unsigned _znqbTimeSize(uint8_t precision) {
    return 1 + timeBytes(precision);
}

unsigned _znqbDateTimeSize(const znqbDate* date, uint8_t precision) {
    unsigned n = timeBytes(precision) + 1 + monthYearBytes(date->year);
    return n > 7 ? n + 2 : n + 1;
}

unsigned char* _znqbPutInt(unsigned char* p, int64_t v) {
    return putCounted(p, static_cast<uint64_t>(v), signedBytes(v));
}

unsigned char* _znqbPutUInt(unsigned char* p, uint64_t v) {
    return putCounted(p, v, unsignedBytes(v));
}

unsigned char* _znqbPutFloat(unsigned char* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    unsigned zeroBytes = bits == 0 ? 7 : static_cast<unsigned>(__builtin_ctzll(bits)) / 8;
    if (zeroBytes > 7) {
        zeroBytes = 7;
    }
    unsigned n = 8 - zeroBytes;
    return putCounted(p, bits >> (8 * zeroBytes), n);
}

unsigned char* _znqbPutReal(unsigned char* p, uint8_t format, int64_t mantissa) {
    unsigned n = signedBytes(mantissa);
    if (n <= 7) {
        return putTagged(p, static_cast<unsigned char>((n << 5) | (format & 0x1F)),
                         static_cast<uint64_t>(mantissa), n);
    }
    *p++ = 0x1F;
    *p++ = 0x09;
    *p++ = format;
    _znqbPutBE(p, static_cast<uint64_t>(mantissa), 8);
    return p + 8;
}

unsigned char* _znqbPutDate(unsigned char* p, const znqbDate* date) {
    unsigned m = monthYearBytes(date->year);
    *p++ = static_cast<unsigned char>((m << 5) | (date->day & 0x1F));
    return putMonthYear(p, date, m);
}

unsigned char* _znqbPutTime(unsigned char* p, uint8_t precision, uint64_t value) {
    unsigned n = timeBytes(precision);
    *p++ = static_cast<unsigned char>((n << 5) | timeTagBits(precision, value));
    _znqbPutBE(p, value, n);
    return p + n;
}

unsigned char* _znqbPutDateTime(unsigned char* p, const znqbDate* date, uint8_t precision,
                                uint64_t value) {
    unsigned t = timeBytes(precision);
    unsigned m = monthYearBytes(date->year);
    unsigned n = t + 1 + m;
    if (n > 7) {
        // Microseconds with a year above 15: the escape form, always microseconds.
        *p++ = 0x1F;
        *p++ = static_cast<unsigned char>(n);
    } else {
        *p++ = static_cast<unsigned char>((n << 5) | timeTagBits(precision, value));
    }
    _znqbPutBE(p, value, t);
    p += t;
    *p++ = date->day;
    return putMonthYear(p, date, m);
}

znqbRet znqbEncodeInt(znqbEncodeIterator* iter, const int64_t* value) {
    return encodeInt(iter, value, 0);
}

znqbRet znqbEncodeUInt(znqbEncodeIterator* iter, const uint64_t* value) {
    return encodeUInt(iter, value, 0);
}

znqbRet znqbEncodeFloat(znqbEncodeIterator* iter, const double* value) {
    return encodeFloat(iter, value, 0);
}

znqbRet znqbEncodeReal(znqbEncodeIterator* iter, const znqbReal* value) {
    return encodeReal(iter, value, 0);
}

znqbRet znqbEncodeDate(znqbEncodeIterator* iter, const znqbDate* value) {
    return encodeDate(iter, value, 0);
}

znqbRet znqbEncodeTime(znqbEncodeIterator* iter, const znqbTime* value) {
    return encodeTime(iter, value, 0);
}

znqbRet znqbEncodeDateTime(znqbEncodeIterator* iter, const znqbDateTime* value) {
    return encodeDateTime(iter, value, 0);
}

znqbRet znqbEncodeBuffer(znqbEncodeIterator* iter, const QelBuffer* value) {
    return encodeBuffer(iter, value, kAllowContainer);
}

znqbRet _znqbEncodeIntAny(znqbEncodeIterator* iter, const void* value) {
    return encodeInt(iter, static_cast<const int64_t*>(value), kAllowSet);
}

znqbRet _znqbEncodeUIntAny(znqbEncodeIterator* iter, const void* value) {
    return encodeUInt(iter, static_cast<const uint64_t*>(value), kAllowSet);
}

znqbRet _znqbEncodeFloatAny(znqbEncodeIterator* iter, const void* value) {
    return encodeFloat(iter, static_cast<const double*>(value), kAllowSet);
}

znqbRet _znqbEncodeRealAny(znqbEncodeIterator* iter, const void* value) {
    return encodeReal(iter, static_cast<const znqbReal*>(value), kAllowSet);
}

znqbRet _znqbEncodeDateAny(znqbEncodeIterator* iter, const void* value) {
    return encodeDate(iter, static_cast<const znqbDate*>(value), kAllowSet);
}

znqbRet _znqbEncodeTimeAny(znqbEncodeIterator* iter, const void* value) {
    return encodeTime(iter, static_cast<const znqbTime*>(value), kAllowSet);
}

znqbRet _znqbEncodeDateTimeAny(znqbEncodeIterator* iter, const void* value) {
    return encodeDateTime(iter, static_cast<const znqbDateTime*>(value), kAllowSet);
}

znqbRet _znqbEncodeBufferAny(znqbEncodeIterator* iter, const void* value) {
    return encodeBuffer(iter, static_cast<const QelBuffer*>(value), kAllowContainer | kAllowSet);
}

znqbRet _znqbEncodeNoData(znqbEncodeIterator*, const void*) {
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbEncodeUnsupported(znqbEncodeIterator*, const void*) {
    return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
}

znqbRet znqbEncodePrimitiveCode(znqbEncodeIterator* iter, uint8_t type, znqbCode code) {
    checkEncodeState(iter, 0);
    ZNQB_ASSERT(code <= ZNQB_CODE_MAX_PRIMITIVE_CODE);
    ZNQB_ASSERT(_znqbValidPrimitiveType(type));
    uint8_t lengthClass = znqbDataTypeTable[type].lengthClass;
    if (lengthClass == ZNQB_LENGTH_CLASS_NONE) {
        return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
    if (lengthClass == ZNQB_LENGTH_CLASS_PRIMITIVE || code == 0) {
        if (_znqbRoom(iter) < 1) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        *iter->_curBufPtr++ = code;
        return ZNQB_RET_SUCCESS;
    }
    if (_znqbRoom(iter) < 3) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr[0] = 0x80;
    iter->_curBufPtr[1] = 0x01;
    iter->_curBufPtr[2] = code;
    iter->_curBufPtr += 3;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbEncodePrimitive(znqbEncodeIterator* iter, uint8_t type, const void* value) {
    ZNQB_ASSERT(_znqbValidPrimitiveType(type));
    return znqbDataTypeTable[type].encode(iter, value);
}

znqbRet _znqbCopyEncPrimitive(znqbEncodeIterator* iter, const znqbEncBuffer* enc) {
    return copyLogical(iter, enc, 0);
}

znqbRet _znqbCopyEncBuffer(znqbEncodeIterator* iter, const znqbEncBuffer* enc) {
    return copyLogical(iter, enc, 3);
}

znqbRet _znqbCopyEncContainer(znqbEncodeIterator* iter, const znqbEncBuffer* enc) {
    checkCopy(iter, enc);
    ZNQB_ASSERT(enc->_hint == 0);
    if (enc->length == 0) {
        if (_znqbRoom(iter) < 1) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        *iter->_curBufPtr++ = 0x00;
        return ZNQB_RET_SUCCESS;
    }
    if (_znqbRoom(iter) < static_cast<size_t>(enc->length) + 3) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (enc->length > ZNQB_MAX_LENGTH) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned char* p = iter->_curBufPtr;
    if ((enc->_lengthPrefixed & 1) == 0) {
        p = _znqbPutLengthPrefix(p, enc->length);
    }
    std::memcpy(p, enc->_data, enc->length);
    iter->_curBufPtr = p + enc->length;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbCopyEncWithoutLeadByte(znqbEncodeIterator* iter, const znqbEncBuffer* enc) {
    checkCopy(iter, enc);
    ZNQB_ASSERT(enc->length != 0);
    if (enc->length == 1) {
        if (_znqbRoom(iter) < 1) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        unsigned char lead = enc->_hint != 0 ? enc->_pad[0] : enc->_data[0];
        *iter->_curBufPtr++ = lead & 0x1F;
        return ZNQB_RET_SUCCESS;
    }
    if ((enc->_hint == 0 && enc->_data == nullptr) || enc->_hint >= enc->length) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (_znqbRoom(iter) < enc->length - 1u) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    unsigned char* p = iter->_curBufPtr;
    if (enc->_hint > 1) {
        std::memcpy(p, enc->_pad + 1, enc->_hint - 1u);
        p += enc->_hint - 1u;
        std::memcpy(p, enc->_data, enc->length - enc->_hint);
    } else {
        // With no or one byte in _pad the rest starts at _data, past the lead
        // byte when that is there too.
        const unsigned char* rest = enc->_hint == 0 ? enc->_data + 1 : enc->_data;
        std::memcpy(p, rest, enc->length - 1u);
    }
    iter->_curBufPtr += enc->length - 1u;
    return ZNQB_RET_SUCCESS;
}
