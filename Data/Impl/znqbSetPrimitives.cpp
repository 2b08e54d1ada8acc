#include <cstring>

#include "Data/Impl/znqbBitmap.h"
#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbIntPrimitiveEncoders.h"
#include "Data/Impl/znqbIntSetPrimitives.h"
#include "Data/Impl/znqbUtils.h"

namespace {

void checkSetEncode(const znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    ZNQB_ASSERT(iter != nullptr && row != nullptr && value != nullptr);
    ZNQB_ASSERT(iter->_pBuffer.data != nullptr && iter->_curBufPtr != nullptr);
    if (iter->_encodingLevel >= 0) {
        uint8_t state = iter->levelInfo[iter->_encodingLevel]._encodingState;
        ZNQB_ASSERT(state == ZNQB_EIS_SET_DATA || state == ZNQB_EIS_NONE);
    }
}

// Width in bytes of a fixed-width encoding (INTEGER_N, UINT_N, REAL_N).
unsigned widthOf(uint8_t id) {
    return (id - ZNQB_SET_INTEGER_8) % 8 + 1;
}

bool fitsSigned(int64_t v, unsigned bits) {
    if (bits >= 64) {
        return true;
    }
    int64_t limit = INT64_C(1) << (bits - 1);
    return v >= -limit && v < limit;
}

unsigned char* writeBytes(znqbEncodeIterator* iter, uint64_t v, unsigned n) {
    _znqbPutBE(iter->_curBufPtr, v, n);
    iter->_curBufPtr += n;
    return iter->_curBufPtr;
}

znqbRet encodePlain(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    static const uint8_t kTypes[] = {0,
                                     ZNQB_DATA_DT_INTEGER,
                                     ZNQB_DATA_DT_UNSIGNED_INTEGER,
                                     ZNQB_DATA_DT_FLOAT,
                                     ZNQB_DATA_DT_REAL,
                                     ZNQB_DATA_DT_DATE,
                                     ZNQB_DATA_DT_TIME,
                                     ZNQB_DATA_DT_DATETIME,
                                     ZNQB_DATA_DT_BUFFER};
    return znqbDataTypeTable[kTypes[row->encodingTypeEnum]].encode(iter, value);
}

znqbRet encodeNone(znqbEncodeIterator*, const znqbSetEncoding*, const void*) {
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeIntN(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    unsigned n = widthOf(row->encodingTypeEnum);
    int64_t v = *static_cast<const int64_t*>(value);
    if (!fitsSigned(v, 8 * n)) {
        return ZNQB_RET_SET_LENGTH_EXCEEDED;
    }
    if (_znqbRoom(iter) < n) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    writeBytes(iter, static_cast<uint64_t>(v), n);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeUIntN(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    unsigned n = widthOf(row->encodingTypeEnum);
    uint64_t v = *static_cast<const uint64_t*>(value);
    if (n < 8 && (v >> (8 * n)) != 0) {
        return ZNQB_RET_SET_LENGTH_EXCEEDED;
    }
    if (_znqbRoom(iter) < n) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    writeBytes(iter, v, n);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeRealN(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    unsigned n = widthOf(row->encodingTypeEnum);
    const znqbReal* real = static_cast<const znqbReal*>(value);
    if (n == 8 && _znqbRoom(iter) < n) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (static_cast<uint64_t>(real->format) != row->setDefEncHint.u64) {
        return ZNQB_RET_SET_VALUE_MISMATCH;
    }
    if (!fitsSigned(real->mantissa, 8 * n)) {
        return ZNQB_RET_SET_LENGTH_EXCEEDED;
    }
    if (_znqbRoom(iter) < n) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    writeBytes(iter, static_cast<uint64_t>(real->mantissa), n);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeFixedLength(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    uint32_t length = row->setDefEncHint.length;
    ZNQB_ASSERT(length <= ZNQB_MAX_LENGTH);
    const QelBuffer* buffer = static_cast<const QelBuffer*>(value);
    ZNQB_ASSERT(buffer->data != nullptr || buffer->length == 0);
    if (buffer->length > length) {
        return ZNQB_RET_SET_LENGTH_EXCEEDED;
    }
    if (_znqbRoom(iter) < length) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (buffer->length != 0) {
        std::memcpy(iter->_curBufPtr, buffer->data, buffer->length);
    }
    // A shorter value is padded with zeros, never with what the output held.
    std::memset(iter->_curBufPtr + buffer->length, 0, length - buffer->length);
    iter->_curBufPtr += length;
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeBitValue(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    unsigned bits = row->setDefEncHint.bits;
    uint64_t v = static_cast<uint64_t>(*static_cast<const int64_t*>(value));
    // Every bit from the width up to bit 63 must be clear.
    if (bits > 56 || (v >> bits) != 0) {
        return ZNQB_RET_SET_LENGTH_EXCEEDED;
    }
    return ZNQB_RET_SUCCESS;
}

znqbRet encodePrimitiveCode(znqbEncodeIterator* iter, const znqbSetEncoding* row,
                            const void* value) {
    checkSetEncode(iter, row, value);
    znqbCode code = *static_cast<const znqbCode*>(value);
    ZNQB_ASSERT(code <= ZNQB_CODE_MAX_PRIMITIVE_CODE);
    bool threeBytes = row->dataType == ZNQB_DATA_DT_BUFFER && code != 0;
    if (_znqbRoom(iter) < (threeBytes ? 3u : 1u)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (threeBytes) {
        *iter->_curBufPtr++ = 0x80;
        *iter->_curBufPtr++ = 0x01;
    }
    *iter->_curBufPtr++ = code;
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeActual(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    const znqbSetEncHint& hint = row->setDefEncHint;
    bool equal;
    switch (row->encodingTypeEnum) {
        case ZNQB_SET_ACTUAL_INT:
        case ZNQB_SET_ACTUAL_UINT:
            equal = *static_cast<const uint64_t*>(value) == hint.u64;
            break;
        case ZNQB_SET_ACTUAL_REAL: {
            const znqbReal* real = static_cast<const znqbReal*>(value);
            equal = real->format == hint.real.format && real->mantissa == hint.real.mantissa;
            break;
        }
        case ZNQB_SET_ACTUAL_BUFFER: {
            const QelBuffer* buffer = static_cast<const QelBuffer*>(value);
            equal = buffer->length == hint.buffer.length &&
                    (buffer->length == 0 ||
                     std::memcmp(buffer->data, hint.buffer.data, buffer->length) == 0);
            break;
        }
        default:
            equal = *static_cast<const znqbCode*>(value) == hint.code;
            break;
    }
    return equal ? ZNQB_RET_SUCCESS : ZNQB_RET_SET_VALUE_MISMATCH;
}

znqbRet encodeOptInteger(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    uint64_t v = *static_cast<const uint64_t*>(value);
    bool isSigned = row->encodingTypeEnum == ZNQB_SET_OPT_INTEGER;
    bool escape = isSigned ? !fitsSigned(static_cast<int64_t>(v), 56) : (v >> 56) != 0;
    if (escape) {
        if (_znqbRoom(iter) < 9) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        *iter->_curBufPtr++ = 0x1F;
        writeBytes(iter, v, 8);
        return ZNQB_RET_SUCCESS;
    }
    if (_znqbRoom(iter) < 7) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    unsigned n = isSigned ? _znqbSignedBytes(static_cast<int64_t>(v)) : _znqbUnsignedBytes(v);
    writeBytes(iter, v, n);
    return ZNQB_RET_SUCCESS;
}

znqbRet encodeOptTime(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    const znqbTime* time = static_cast<const znqbTime*>(value);
    int64_t v = static_cast<int64_t>(time->value);
    if (!fitsSigned(v, 59)) {
        return ZNQB_RET_SET_LENGTH_EXCEEDED;
    }
    unsigned n = 1;
    while (!fitsSigned(v, 3 + 8 * n)) {
        ++n;
    }
    if (_znqbRoom(iter) < 1 + n) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    uint64_t u = static_cast<uint64_t>(v);
    *iter->_curBufPtr++ =
        static_cast<unsigned char>((n << 5) | ((time->precision & 3) << 3) | ((u >> (8 * n)) & 7));
    writeBytes(iter, u, n);
    return ZNQB_RET_SUCCESS;
}

// Container encodings take only pre-encoded data.
znqbRet encodeContainer(znqbEncodeIterator* iter, const znqbSetEncoding* row, const void* value) {
    checkSetEncode(iter, row, value);
    return ZNQB_RET_SET_VALUE_MISMATCH;
}

// ---- decoders

znqbDecodeLevelInfo* decodeLevel(znqbDecodeIterator* iter) {
    return &iter->levelInfo[iter->_decodingLevel < 0 ? 0 : iter->_decodingLevel];
}

// The bytes at the cursor before the set values end.
size_t available(const znqbDecodeIterator* iter) {
    return _znqbLeft(iter->_curBufPtr, _znqbSetDecodeEnd(iter));
}

void checkSetDecode(const znqbDecodeIterator* iter, const znqbSetEncoding* row,
                    const znqbEncBuffer* out) {
    ZNQB_ASSERT(iter != nullptr && row != nullptr && out != nullptr);
    ZNQB_ASSERT(iter->_decodingLevel >= -1 && iter->_decodingLevel < ZNQB_MAX_LEVELS);
}

// An item whose leading bytes are rebuilt in _pad, the rest at the cursor.
void setRebuilt(znqbEncBuffer* out, const unsigned char* lead, uint8_t leadBytes,
                unsigned char* data, size_t dataBytes) {
    std::memcpy(out->_pad, lead, leadBytes);
    out->_hint = leadBytes;
    out->_data = data;
    out->length = static_cast<uint32_t>(leadBytes + dataBytes);
    out->_lengthPrefixed = 0;
}

// The logical bytes held wholly in _pad.
void setInline(znqbEncBuffer* out, uint8_t length) {
    out->_hint = length;
    out->length = length;
    out->_data = out->_pad;
    out->_lengthPrefixed = 0;
}

znqbRet decodeItem(znqbDecodeIterator* iter, znqbEncBuffer* out, bool prefixed) {
    unsigned char* cur = iter->_curBufPtr;
    size_t length = _znqbValueLength(cur, available(iter), prefixed);
    if (length == 0) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    _znqbSetValue(out, cur, length, prefixed);
    iter->_curBufPtr = cur + length;
    return ZNQB_RET_SUCCESS;
}

znqbRet decodePrimitiveItem(znqbDecodeIterator* iter, const znqbSetEncoding* row,
                            znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    return decodeItem(iter, out, false);
}

znqbRet decodePrefixedItem(znqbDecodeIterator* iter, const znqbSetEncoding* row,
                           znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    return decodeItem(iter, out, true);
}

znqbRet decodeNone(znqbDecodeIterator*, const znqbSetEncoding*, znqbEncBuffer*) {
    return ZNQB_RET_SUCCESS;
}

znqbRet decodeFixedWidth(znqbDecodeIterator* iter, const znqbSetEncoding* row, znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    unsigned n = widthOf(row->encodingTypeEnum);
    if (available(iter) < n) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    unsigned char lead[3];
    uint8_t leadBytes;
    if (n < 8) {
        lead[0] = static_cast<unsigned char>((n << 5) | (row->setDefDecHint.low5 & 0x1F));
        leadBytes = 1;
    } else if (row->encodingTypeEnum == ZNQB_SET_REAL_64) {
        lead[0] = 0x1F;
        lead[1] = 0x09;
        lead[2] = row->setDefDecHint.low5 & 0x1F;
        leadBytes = 3;
    } else {
        lead[0] = 0x1F;
        lead[1] = 0x08;
        leadBytes = 2;
    }
    setRebuilt(out, lead, leadBytes, iter->_curBufPtr, n);
    iter->_curBufPtr += n;
    return ZNQB_RET_SUCCESS;
}

znqbRet decodeFixedLength(znqbDecodeIterator* iter, const znqbSetEncoding* row,
                          znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    uint32_t length = row->setDefDecHint.length;
    ZNQB_ASSERT(length <= ZNQB_MAX_LENGTH);
    if (available(iter) < length) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    unsigned char prefix[3];
    int size = static_cast<int>(_znqbPutLengthPrefix(prefix, length) - prefix);
    setRebuilt(out, prefix, static_cast<uint8_t>(size), iter->_curBufPtr, length);
    iter->_curBufPtr += length;
    return ZNQB_RET_SUCCESS;
}

znqbRet decodeBitValue(znqbDecodeIterator* iter, const znqbSetEncoding* row, znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    unsigned bits = row->setDefDecHint.bits;
    ZNQB_ASSERT(bits <= 56);
    int64_t value = static_cast<int64_t>(_znqbBitmapRead(decodeLevel(iter), bits));
    unsigned char* end = _znqbPutInt(out->_pad, value);
    setInline(out, static_cast<uint8_t>(end - out->_pad));
    return ZNQB_RET_SUCCESS;
}

znqbRet decodePrimitiveCode(znqbDecodeIterator* iter, const znqbSetEncoding* row,
                            znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    size_t avail = available(iter);
    if (avail < 1) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    size_t length = (row->dataType == ZNQB_DATA_DT_BUFFER && iter->_curBufPtr[0] != 0) ? 3 : 1;
    if (avail < length) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    _znqbSetValue(out, iter->_curBufPtr, length, false);
    iter->_curBufPtr += length;
    return ZNQB_RET_SUCCESS;
}

znqbRet decodeActual(znqbDecodeIterator* iter, const znqbSetEncoding* row, znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    const QelBuffer& fixed = row->setDefDecHint.encoded;
    out->length = fixed.length;
    out->_data = fixed.data;
    out->_hint = 0;
    out->_lengthPrefixed = 0;
    return ZNQB_RET_SUCCESS;
}

znqbRet decodeOptInteger(znqbDecodeIterator* iter, const znqbSetEncoding* row, znqbEncBuffer* out) {
    checkSetDecode(iter, row, out);
    unsigned count = static_cast<unsigned>(_znqbBitmapRead(decodeLevel(iter), 3));
    size_t avail = available(iter);
    unsigned char* cur = iter->_curBufPtr;
    if (count != 0) {
        if (avail < count) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        unsigned char tag = static_cast<unsigned char>(count << 5);
        setRebuilt(out, &tag, 1, cur, count);
        iter->_curBufPtr = cur + count;
        return ZNQB_RET_SUCCESS;
    }
    if (avail < 1) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    if (cur[0] > ZNQB_CODE_MAX_PRIMITIVE_CODE) {
        if (avail < 9) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        static const unsigned char kEscape[2] = {0x1F, 0x08};
        setRebuilt(out, kEscape, 2, cur + 1, 8);
        iter->_curBufPtr = cur + 9;
        return ZNQB_RET_SUCCESS;
    }
    out->_pad[0] = cur[0];
    setInline(out, 1);
    iter->_curBufPtr = cur + 1;
    return ZNQB_RET_SUCCESS;
}

}  // namespace

unsigned char* _znqbSetDecodeEnd(const znqbDecodeIterator* iter) {
    int index = iter->_decodingLevel < 0 ? 0 : iter->_decodingLevel;
    const znqbDecodeLevelInfo& level = iter->levelInfo[index];
    return level._bitmapReader.cur != nullptr ? level._setValuesEnd : level._endOfContainer;
}

znqbRet _znqbEncodeSetCode(znqbEncodeIterator* iter, const znqbSetEncoding* row, znqbCode code) {
    ZNQB_ASSERT(code <= ZNQB_CODE_MAX_PRIMITIVE_CODE);
    const znqbSetEncoderEntry* entry = _znqbSetEncoderRow(row->encodingTypeEnum);
    if (entry == nullptr || entry->carriesCode == 0) {
        return ZNQB_RET_SET_VALUE_MISMATCH;
    }
    if (row->encodingTypeEnum == ZNQB_SET_ACTUAL_PRIMITIVE_CODE ||
        row->encodingTypeEnum == ZNQB_SET_PRIMITIVE_CODE) {
        return entry->encode(iter, row, &code);
    }
    bool threeBytes = (entry->preEncodedForm == ZNQB_LENGTH_CLASS_BUFFER ||
                       row->dataType == ZNQB_DATA_DT_BUFFER) &&
                      code != 0;
    if (_znqbRoom(iter) < (threeBytes ? 3u : 1u)) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (threeBytes) {
        *iter->_curBufPtr++ = 0x80;
        *iter->_curBufPtr++ = 0x01;
    }
    *iter->_curBufPtr++ = code;
    return ZNQB_RET_SUCCESS;
}

#define ZNQB_FIXED_ROWS(kind, encoder, base)                                       \
    {base + 0, 1, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_8"},        \
        {base + 1, 2, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_16"},   \
        {base + 2, 3, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_24"},   \
        {base + 3, 4, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_32"},   \
        {base + 4, 5, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_40"},   \
        {base + 5, 6, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_48"},   \
        {base + 6, 7, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_56"}, { \
        base + 7, 8, -1, encoder, decodeFixedWidth, 0, "ZNQB_SET_" kind "_64"      \
    }

const znqbSetEncoderEntry znqbSetEncoderTable[ZNQB_SET_ENCODING_COUNT] = {
    {0, 0, -1, encodeNone, decodeNone, 0, "ZNQB_SET_NONE"},
    {1, 10, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_INTEGER"},
    {2, 10, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_UNSIGNED_INTEGER"},
    {3, 10, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_FLOAT"},
    {4, 11, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_REAL"},
    {5, 4, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_DATE"},
    {6, 6, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_TIME"},
    {7, 11, 0, encodePlain, decodePrimitiveItem, 1, "ZNQB_SET_DATETIME"},
    {8, 3, 1, encodePlain, decodePrefixedItem, 1, "ZNQB_SET_BUFFER"},
    ZNQB_FIXED_ROWS("INTEGER", encodeIntN, 9),
    ZNQB_FIXED_ROWS("UINT", encodeUIntN, 17),
    ZNQB_FIXED_ROWS("REAL", encodeRealN, 25),
    {33, 0, -1, encodeFixedLength, decodeFixedLength, 0, "ZNQB_SET_FIXED_LEN_BUFFER"},
    {34, 8, -1, encodeBitValue, decodeBitValue, 0, "ZNQB_SET_BIT_VALUE"},
    {35, 1, 0, encodePrimitiveCode, decodePrimitiveCode, 1, "ZNQB_SET_PRIMITIVE_CODE"},
    {36, 3, 1, encodeContainer, decodePrefixedItem, 0, "ZNQB_SET_CONT_FIELD_LIST"},
    {37, 3, 1, encodeContainer, decodePrefixedItem, 0, "ZNQB_SET_CONT_ELEMENT_LIST"},
    {38, 3, 1, encodeContainer, decodePrefixedItem, 0, "ZNQB_SET_CONT_FILTER_LIST"},
    {39, 3, 1, encodeContainer, decodePrefixedItem, 0, "ZNQB_SET_CONT_VECTOR"},
    {40, 3, 1, encodeContainer, decodePrefixedItem, 0, "ZNQB_SET_CONT_MAP"},
    {41, 3, 1, encodeContainer, decodePrefixedItem, 0, "ZNQB_SET_CONT_SERIES"},
    {42, 0, -1, encodeActual, decodeActual, 0, "ZNQB_SET_ACTUAL_INT"},
    {43, 0, -1, encodeActual, decodeActual, 0, "ZNQB_SET_ACTUAL_UINT"},
    {44, 0, -1, encodeActual, decodeActual, 0, "ZNQB_SET_ACTUAL_BUFFER"},
    {45, 0, -1, encodeActual, decodeActual, 0, "ZNQB_SET_ACTUAL_REAL"},
    {46, 0, -1, encodeActual, decodeActual, 1, "ZNQB_SET_ACTUAL_PRIMITIVE_CODE"},
    {47, 9, 3, encodeOptInteger, decodeOptInteger, 1, "ZNQB_SET_OPT_INTEGER"},
    {48, 9, 3, encodeOptInteger, decodeOptInteger, 1, "ZNQB_SET_OPT_UNSIGNED_INTEGER"},
    {49, 8, 0, encodeOptTime, decodePrimitiveItem, 1, "ZNQB_SET_OPT_TIME"},
};
