#include "Data/Impl/znqbPrimitiveDecoders.h"

#include <cstring>

#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbUtils.h"

namespace {

// Longest encoding of a tag-byte primitive (a real's escape form).
constexpr uint32_t kMaxPrimitiveLength = 11;

// Gathers a tag-byte primitive's logical bytes. Returns null for a length no
// primitive can have.
const unsigned char* primitiveBytes(const znqbEncBuffer* enc, unsigned char* scratch) {
    ZNQB_ASSERT(enc != nullptr);
    _znqbCheckEncBuffer(enc);
    if (enc->length == 0 || enc->length > kMaxPrimitiveLength) {
        return nullptr;
    }
    return _znqbLogicalBytes(enc, scratch);
}

// A one-byte encoding holds a code; any other byte value is no valid form.
znqbRet codeOf(unsigned char b) {
    return b <= ZNQB_CODE_MAX_PRIMITIVE_CODE ? static_cast<znqbRet>(b) : ZNQB_RET_INVALID_VALUE;
}

uint64_t signExtend(uint64_t v, unsigned bytes) {
    if (bytes < 8 && bytes > 0 && ((v >> (8 * bytes - 1)) & 1) != 0) {
        v |= ~UINT64_C(0) << (8 * bytes);
    }
    return v;
}

// Integer forms: the tag's count must agree with the length.
znqbRet decodeInteger(const znqbEncBuffer* enc, uint64_t* value, bool isSigned) {
    unsigned char scratch[16];
    const unsigned char* b = primitiveBytes(enc, scratch);
    if (b == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (enc->length == 1) {
        *value = 0;
        return codeOf(b[0]);
    }
    if (enc->length == 10) {
        *value = _znqbGetBE(b + 2, 8);
        return ZNQB_RET_SUCCESS;
    }
    if (enc->length > 10 || b[0] == 0x1F) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned n = b[0] >> 5;
    if (n == 0) {
        return ZNQB_RET_INVALID_DATA;
    }
    if (n + 1 != enc->length) {
        return ZNQB_RET_INVALID_VALUE;
    }
    uint64_t v = _znqbGetBE(b + 1, n);
    *value = isSigned ? signExtend(v, n) : v;
    return ZNQB_RET_SUCCESS;
}

unsigned monthYearShift(unsigned m) {
    return m == 1 ? 4 : (m == 2 ? 12 : 20);
}

void readMonthYear(const unsigned char* p, unsigned m, znqbDate* date) {
    uint32_t v = static_cast<uint32_t>(_znqbGetBE(p, m));
    unsigned shift = monthYearShift(m);
    date->month = static_cast<uint8_t>((v >> shift) & 0x0F);
    date->year = v & ((1u << shift) - 1);
}

znqbRet checkDecodeIterator(const znqbDecodeIterator* iter) {
    ZNQB_ASSERT(iter != nullptr);
    ZNQB_ASSERT(iter->_decodingLevel >= -1 && iter->_decodingLevel < ZNQB_MAX_LEVELS);
    return ZNQB_RET_SUCCESS;
}

}  // namespace

znqbRet znqbDecodeInt(const znqbEncBuffer* enc, int64_t* value) {
    ZNQB_ASSERT(value != nullptr);
    uint64_t v = 0;
    znqbRet ret = decodeInteger(enc, &v, true);
    if (ret >= 0) {
        *value = static_cast<int64_t>(v);
    }
    return ret;
}

znqbRet znqbDecodeUInt(const znqbEncBuffer* enc, uint64_t* value) {
    ZNQB_ASSERT(value != nullptr);
    uint64_t v = 0;
    znqbRet ret = decodeInteger(enc, &v, false);
    if (ret >= 0) {
        *value = v;
    }
    return ret;
}

znqbRet znqbDecodeFloat(const znqbEncBuffer* enc, double* value) {
    ZNQB_ASSERT(value != nullptr);
    unsigned char scratch[16];
    const unsigned char* b = primitiveBytes(enc, scratch);
    if (b == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (enc->length == 1) {
        *value = 0.0;
        return codeOf(b[0]);
    }
    uint64_t bits;
    if (b[0] == 0x1F) {
        if (enc->length != 10) {
            return ZNQB_RET_INVALID_VALUE;
        }
        bits = _znqbGetBE(b + 2, 8);
    } else {
        unsigned n = b[0] >> 5;
        if ((b[0] & 0x1F) != 0 || n == 0) {
            return ZNQB_RET_INVALID_DATA;
        }
        if (n + 1 != enc->length) {
            return ZNQB_RET_INVALID_VALUE;
        }
        bits = _znqbGetBE(b + 1, n) << (8 * (8 - n));
    }
    std::memcpy(value, &bits, sizeof(bits));
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbDecodeReal(const znqbEncBuffer* enc, znqbReal* value) {
    ZNQB_ASSERT(value != nullptr);
    unsigned char scratch[16];
    const unsigned char* b = primitiveBytes(enc, scratch);
    if (b == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (enc->length == 1) {
        return codeOf(b[0]);
    }
    if (enc->length >= 9) {
        if (enc->length != 11) {
            return ZNQB_RET_INVALID_VALUE;
        }
        value->format = b[2] & 0x1F;
        value->mantissa = static_cast<int64_t>(_znqbGetBE(b + 3, 8));
        return ZNQB_RET_SUCCESS;
    }
    unsigned n = b[0] >> 5;
    if (n == 0) {
        return ZNQB_RET_INVALID_DATA;
    }
    if (n + 1 != enc->length) {
        return ZNQB_RET_INVALID_VALUE;
    }
    value->format = b[0] & 0x1F;
    value->mantissa = static_cast<int64_t>(signExtend(_znqbGetBE(b + 1, n), n));
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbDecodeDate(const znqbEncBuffer* enc, znqbDate* value) {
    ZNQB_ASSERT(value != nullptr);
    unsigned char scratch[16];
    const unsigned char* b = primitiveBytes(enc, scratch);
    if (b == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (enc->length == 1) {
        return codeOf(b[0]);
    }
    if (enc->length > 4) {
        return ZNQB_RET_INVALID_VALUE;
    }
    value->day = b[0] & 0x1F;
    readMonthYear(b + 1, enc->length - 1, value);
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbDecodeTime(const znqbEncBuffer* enc, znqbTime* value) {
    ZNQB_ASSERT(value != nullptr);
    unsigned char scratch[16];
    const unsigned char* b = primitiveBytes(enc, scratch);
    if (b == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    if (enc->length == 1) {
        return codeOf(b[0]);
    }
    if (b[0] < 0x20) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned n = b[0] >> 5;
    if (n + 1 != enc->length) {
        return ZNQB_RET_INVALID_VALUE;
    }
    value->precision = (b[0] >> 3) & 3;
    value->value = (static_cast<uint64_t>(b[0] & 7) << (8 * n)) | _znqbGetBE(b + 1, n);
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbDecodeDateTime(const znqbEncBuffer* enc, znqbDateTime* value) {
    ZNQB_ASSERT(value != nullptr);
    unsigned char scratch[16];
    const unsigned char* b = primitiveBytes(enc, scratch);
    if (b == nullptr) {
        return ZNQB_RET_INVALID_VALUE;
    }
    uint32_t length = enc->length;
    if (length == 1) {
        return codeOf(b[0]);
    }
    uint8_t precision;
    uint64_t time;
    uint32_t pos;
    if (length >= 9) {
        precision = ZNQB_TIME_MICROSECONDS;
        time = _znqbGetBE(b + 2, 5);
        pos = 7;
    } else {
        unsigned char t = b[0];
        precision = (t >> 3) & 3;
        if (precision == 3) {
            return ZNQB_RET_INVALID_VALUE;
        }
        unsigned timeLen = precision == 0 ? 2 : (precision == 1 ? 3 : 5);
        // The time bytes, the day and at least one month-and-year byte.
        if (length < 1 + timeLen + 2) {
            return ZNQB_RET_INVALID_VALUE;
        }
        time = _znqbGetBE(b + 1, timeLen);
        if (precision == 0) {
            time |= static_cast<uint64_t>(t & 1) << 16;
        } else if (precision == 1) {
            time |= static_cast<uint64_t>(t & 7) << 24;
        }
        pos = 1 + timeLen;
    }
    uint32_t left = length - pos - 1;
    if (left < 1 || left > 3) {
        return ZNQB_RET_INVALID_VALUE;
    }
    value->time.precision = precision;
    value->time.value = time;
    value->date.day = b[pos];
    readMonthYear(b + pos + 1, left, &value->date);
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbDecodeBuffer(const znqbEncBuffer* enc, QelBuffer* value) {
    ZNQB_ASSERT(enc != nullptr && value != nullptr);
    _znqbCheckEncBuffer(enc);
    value->data = enc->_data;
    uint32_t length = enc->length;
    if (length == 0) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned char head[3];
    unsigned headLen = length < 3 ? length : 3;
    for (unsigned i = 0; i < headLen; ++i) {
        head[i] = i < enc->_hint ? enc->_pad[i] : enc->_data[i - enc->_hint];
    }
    if (length == 1) {
        return codeOf(head[0]);
    }
    if (length == 3 && head[0] == 0x80 && head[1] == 0x01) {
        return codeOf(head[2]);
    }
    if (enc->_hint == 1 && length == 2 && head[0] == 0x80) {
        return codeOf(enc->_data[0]);
    }
    uint32_t payloadLength = 0;
    int size = _znqbGetLengthPrefix(head, headLen, &payloadLength);
    // The prefix must announce exactly the bytes the encoding holds.
    if (size == 0 || static_cast<uint64_t>(size) + payloadLength != length) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned hint = enc->_hint;
    if (hint == 0) {
        value->data = enc->_data + size;
    } else if (hint >= length) {
        value->data = const_cast<unsigned char*>(enc->_pad) + size;
    } else if (hint == static_cast<unsigned>(size)) {
        value->data = enc->_data;
    } else {
        // Payload bytes split between _pad and _data cannot be pointed at.
        return ZNQB_RET_INVALID_VALUE;
    }
    value->length = payloadLength;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbDecodePrimitive(const znqbEncBuffer* enc, uint8_t type, void* value) {
    if (type < ZNQB_DATA_DT_INTEGER || type > ZNQB_DATA_DT_BUFFER) {
        return ZNQB_RET_UNSUPPORTED_DECODE_TYPE;
    }
    return znqbDataTypeTable[type].decode(enc, value);
}

znqbRet _znqbDecodeNoData(const znqbEncBuffer*, void*) {
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbDecodeUnsupported(const znqbEncBuffer*, void*) {
    return ZNQB_RET_UNSUPPORTED_DECODE_TYPE;
}

namespace {

znqbRet extract(znqbDecodeIterator* iter, znqbEncBuffer* out, bool prefixed) {
    checkDecodeIterator(iter);
    ZNQB_ASSERT(out != nullptr);
    unsigned char* cur = iter->_curBufPtr;
    size_t length = _znqbValueLength(cur, _znqbLeft(cur, _znqbDecodeEnd(iter)), prefixed);
    if (length == 0) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    _znqbSetValue(out, cur, length, prefixed);
    iter->_curBufPtr = cur + length;
    return ZNQB_RET_SUCCESS;
}

}  // namespace

znqbRet _znqbExtractPrimitive(znqbDecodeIterator* iter, znqbEncBuffer* out) {
    return extract(iter, out, false);
}

znqbRet _znqbExtractLengthPrefixed(znqbDecodeIterator* iter, znqbEncBuffer* out) {
    return extract(iter, out, true);
}

znqbRet _znqbExtractUnsupported(znqbDecodeIterator*, znqbEncBuffer*) {
    return ZNQB_RET_UNSUPPORTED_DECODE_TYPE;
}
