/*
 * Encodes the plain fields of a field list. Each entry is a FIC holding the field id and a
 * length-prefix flag, then the value in tag-byte or length-prefixed form. The entry points hand
 * over to the set-block code when the level is inside a set block or the field is a set id; that
 * code may hand a field back here once the block has ended. znqbEncodeField writes FIC and value
 * through one local cursor when room is known to suffice, and uses encodeFieldChecked otherwise.
 */
#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbIntFieldList.h"
#include "Data/Impl/znqbIntPrimitiveEncoders.h"
#include "Data/Impl/znqbUtils.h"

namespace {

// Writes a field id FIC at p (room checked) and returns the position after it.
ZNQB_ALWAYS_INLINE unsigned char* putFic(unsigned char* p, int16_t fieldId, bool lengthPrefixed) {
    uint16_t id = static_cast<uint16_t>(fieldId);
    unsigned flag = lengthPrefixed ? 1 : 0;
    // Ids 0..8191 fit 13 bits: a lead of 0x80 | flag<<5 | the high five bits, then the low byte,
    // so id 300 unprefixed is 0x81 0x2C. Other ids, negatives included, take a lead of 0xC0 |
    // flag<<4, with 0x0F added for negatives, then two big-endian bytes. Every lead stays in
    // 0x80..0xDF, the decoder's plain-field range.
    if (id <= 8191) {
        p[0] = static_cast<unsigned char>(0x80 | (flag << 5) | (id >> 8));
        p[1] = static_cast<unsigned char>(id);
        return p + 2;
    }
    p[0] = static_cast<unsigned char>(0xC0 | (flag << 4) | (fieldId < 0 ? 0x0F : 0x00));
    p[1] = static_cast<unsigned char>(id >> 8);
    p[2] = static_cast<unsigned char>(id);
    return p + 3;
}

ZNQB_ALWAYS_INLINE znqbRet writeFic(znqbEncodeIterator* iter, int16_t fieldId,
                                    bool lengthPrefixed) {
    // The size must match putFic's choice, because putFic writes without checking room.
    size_t size = static_cast<uint16_t>(fieldId) <= 8191 ? 2 : 3;
    if (_znqbRoom(iter) < size) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = putFic(iter->_curBufPtr, fieldId, lengthPrefixed);
    return ZNQB_RET_SUCCESS;
}

znqbEncodeLevelInfo* fieldLevel(znqbEncodeIterator* iter, const znqbField* field) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_FIELD_LIST);
    ZNQB_ASSERT(field != nullptr);
    // States in which a new field may start: plain fields, entries, or inside a set block; the &
    // 31 keeps the shift in range.
    constexpr unsigned kFieldStates =
        (1u << ZNQB_EIS_FID_DATA) | (1u << ZNQB_EIS_ENTRIES) | (1u << ZNQB_EIS_SET_DATA);
    ZNQB_ASSERT(((1u << (level->_encodingState & 31)) & kFieldStates) != 0);
    ZNQB_ASSERT(field->dataType != ZNQB_DATA_DT_OPAQUE);
    return level;
}

}  // namespace

znqbRet znqbEncodeFieldListInit(znqbEncodeIterator* iter, znqbFieldList* pFieldList) {
    return _znqbOpenList(iter, ZNQB_DATA_DT_FIELD_LIST, pFieldList, ZNQB_EIS_FID_DATA);
}

namespace {

// A plain field written with a room check before each write, or from
// pre-encoded data.
__attribute__((noinline)) znqbRet encodeFieldChecked(znqbEncodeIterator* iter,
                                                     znqbEncodeLevelInfo* level,
                                                     const znqbField* field, const void* pData,
                                                     uint8_t lengthClass) {
    // The start is set before the FIC. A failed FIC fails the level; a failed value goes through
    // _znqbFailEntry, which has the FIC to take back.
    level->_entryStartPos = iter->_curBufPtr;
    znqbRet ret = writeFic(iter, field->fieldId, lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE);
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailLevel(level, ret);
    }
    if (pData != nullptr) {
        ret = _znqbEncodeValue(iter, field->dataType, pData);
    } else {
        ret = znqbPreEncodedTable[lengthClass].copy(iter, &field->encData);
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailEntry(iter, level, ret);
    }
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

// On the fast path _entryStartPos is set only here, on failure; on success it is left untouched.
__attribute__((noinline)) znqbRet failValue(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                            unsigned char* start, znqbRet ret) {
    level->_entryStartPos = start;
    return _znqbFailEntry(iter, level, ret);
}

}  // namespace

znqbRet znqbEncodeField(znqbEncodeIterator* iter, const znqbField* pField, const void* pData) {
    znqbEncodeLevelInfo* level = fieldLevel(iter, pField);
    uint8_t type = pField->dataType;
    if (level->_encodingState == ZNQB_EIS_SET_DATA || type == ZNQB_DATA_SET_ID) {
        return _znqbEncodeSetField(iter, level, pField, pData);
    }
    ZNQB_ASSERT(pData != nullptr || pField->encData._data != nullptr ||
                type == ZNQB_DATA_DT_NO_DATA);
    uint8_t lengthClass = _znqbLengthClass(type);
    // An unknown type returns before anything is written or the level is touched.
    if (lengthClass == ZNQB_LENGTH_CLASS_NONE) {
        return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
    ZNQB_ASSERT(pData == nullptr || _znqbValidPrimitiveType(type));
    // With room for the longest FIC and value, write both through one local
    // cursor; only the value itself can fail then.
    unsigned char* start = iter->_curBufPtr;
    // The fast path needs pData and room for a three-byte FIC plus the most the value can take; a
    // value room of 9 needs 12 bytes. Pre-encoded data always takes the checked path.
    if (pData == nullptr || _znqbRoom(iter) < 3 + _znqbValueRoom(type, pData)) {
        return encodeFieldChecked(iter, level, pField, pData, lengthClass);
    }
    unsigned char* p = putFic(start, pField->fieldId, lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE);
    // _znqbPutValue advances only the local cursor; the iterator's cursor moves once the value has
    // succeeded.
    znqbRet ret = _znqbPutValue(&p, type, pData);
    if (ret != ZNQB_RET_SUCCESS) {
        return failValue(iter, level, start, ret);
    }
    iter->_curBufPtr = p;
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbEncodeFieldAsCode(znqbEncodeIterator* iter, const znqbField* pField, znqbCode code) {
    znqbEncodeLevelInfo* level = fieldLevel(iter, pField);
    ZNQB_ASSERT(code <= ZNQB_CODE_MAX_PRIMITIVE_CODE);
    if (level->_encodingState == ZNQB_EIS_SET_DATA) {
        return _znqbEncodeSetFieldAsCode(iter, level, pField, code);
    }
    // The field's start is recorded before anything can fail, so that
    // rolling this field back never drops the field before it.
    level->_entryStartPos = iter->_curBufPtr;
    uint8_t type = pField->dataType;
    if (!_znqbValidPrimitiveType(type)) {
        return _znqbFailLevel(level, ZNQB_RET_TYPE_NOT_ALLOWED);
    }
    uint8_t lengthClass = znqbDataTypeTable[type].lengthClass;
    znqbRet ret = writeFic(iter, pField->fieldId, lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE);
    if (ret == ZNQB_RET_SUCCESS) {
        ret = _znqbWriteCodeForm(iter, type, code);
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailEntry(iter, level, ret);
    }
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

// Writes a code as a field value. Primitive-class types take one byte. A buffer-class type with a
// nonzero code takes 0x80 0x01 code. Other classes accept only code 0, as one byte. The caller
// sets the FIC's prefix flag from the same length class.
znqbRet _znqbWriteCodeForm(znqbEncodeIterator* iter, uint8_t type, znqbCode code) {
    uint8_t lengthClass = _znqbLengthClass(type);
    if (lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE && lengthClass != ZNQB_LENGTH_CLASS_BUFFER &&
        code != 0) {
        return ZNQB_RET_INVALID_VALUE;
    }
    bool threeBytes = lengthClass == ZNQB_LENGTH_CLASS_BUFFER && code != 0;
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

// Starts a field whose value the caller encodes next. Containers get a size mark reserved after
// the FIC; other types get a mark where their value begins. The state set here tells the
// completion call which case to close.
znqbRet znqbEncodeFieldInit(znqbEncodeIterator* iter, const znqbField* pField, uint16_t maxSize) {
    znqbEncodeLevelInfo* level = fieldLevel(iter, pField);
    if (level->_encodingState == ZNQB_EIS_SET_DATA) {
        return _znqbEncodeSetFieldInit(iter, level, pField, maxSize);
    }
    uint8_t type = pField->dataType;
    ZNQB_ASSERT(type != ZNQB_DATA_SET_ID);
    level->_entryStartPos = iter->_curBufPtr;
    uint8_t lengthClass = _znqbLengthClass(type);
    if (lengthClass == ZNQB_LENGTH_CLASS_NONE) {
        return _znqbFailLevel(level, ZNQB_RET_UNSUPPORTED_ENCODE_TYPE);
    }
    znqbRet ret = writeFic(iter, pField->fieldId, lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE);
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailLevel(level, ret);
    }
    if (lengthClass == ZNQB_LENGTH_CLASS_CONTAINER) {
        if (_znqbRoom(iter) < 3) {
            return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
        }
        iter->_curBufPtr = _znqbReserveSizeMark(&level->_internalMark, maxSize, iter->_curBufPtr);
        level->_encodingState = ZNQB_EIS_CONTAINER;
    } else {
        level->_internalMark = {0, iter->_curBufPtr};
        level->_encodingState = ZNQB_EIS_PRIMITIVE;
    }
    return ZNQB_RET_ENCODE_ENTRY_DATA;
}

znqbRet znqbEncodeFieldComplete(znqbEncodeIterator* iter, bool success) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_FIELD_LIST);
    if (_znqbInSetBlock(level)) {
        return _znqbCompleteSetField(iter, level, success);
    }
    return _znqbCompleteValueEntry(iter, level, success);
}

znqbRet znqbEncodeFieldListComplete(znqbEncodeIterator* iter, bool success) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_FIELD_LIST);
    uint8_t state = level->_encodingState;
    ZNQB_ASSERT(state == ZNQB_EIS_FID_DATA || state == ZNQB_EIS_SET_DATA ||
                state == ZNQB_EIS_ENTRIES || state == ZNQB_EIS_WAIT_COMPLETE);
    ZNQB_ASSERT(iter->_curBufPtr <= iter->_endBufPtr);
    // A failed list is cut back to where the list began and its level popped, dropping any open
    // set block with it.
    if (!success) {
        iter->_curBufPtr = level->_containerStartPos;
        level->_internalMark = {0, nullptr};
        _znqbPopEncodeLevel(iter);
        return ZNQB_RET_ROLLED_BACK;
    }
    ZNQB_ASSERT(state != ZNQB_EIS_WAIT_COMPLETE);
    // An open set block is closed first by leaving its remaining slots out. A slot with no absent
    // row fails the close, and the level is not popped.
    if (state == ZNQB_EIS_SET_DATA) {
        znqbRet ret = _znqbEndSetBlock(iter, level, true);
        if (ret != ZNQB_RET_SUCCESS) {
            return ret;
        }
    }
    _znqbPopEncodeLevel(iter);
    return ZNQB_RET_SUCCESS;
}

// Exported wrapper around writeFic.
znqbRet _znqbWriteFieldFic(znqbEncodeIterator* iter, int16_t fieldId, bool lengthPrefixed) {
    return writeFic(iter, fieldId, lengthPrefixed);
}
