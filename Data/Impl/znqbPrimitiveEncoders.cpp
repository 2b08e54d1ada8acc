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

znqbRet encodeInt(znqbEncodeIterator* iter, const int64_t* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteInt(iter, value);
}

znqbRet encodeUInt(znqbEncodeIterator* iter, const uint64_t* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteUInt(iter, value);
}

znqbRet encodeFloat(znqbEncodeIterator* iter, const double* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteFloat(iter, value);
}

znqbRet encodeReal(znqbEncodeIterator* iter, const znqbReal* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteReal(iter, value);
}

znqbRet encodeDate(znqbEncodeIterator* iter, const znqbDate* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteDate(iter, value);
}

znqbRet encodeTime(znqbEncodeIterator* iter, const znqbTime* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteTime(iter, value);
}

znqbRet encodeDateTime(znqbEncodeIterator* iter, const znqbDateTime* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteDateTime(iter, value);
}

znqbRet encodeBuffer(znqbEncodeIterator* iter, const QelBuffer* value, unsigned allow) {
    checkEncodeState(iter, allow);
    ZNQB_ASSERT(value != nullptr);
    return _znqbWriteBuffer(iter, value);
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
