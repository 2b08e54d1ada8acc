/*
 * Encodes an element list into the iterator's buffer. Each entry is a length-prefixed name, then a
 * type byte with bit 7 set when the value is in length-prefixed form, then the value.
 * znqbEncodeElement and znqbEncodeElementAsCode write a whole entry in one call and bump the
 * level's entry count. znqbEncodeElementInit instead leaves the level in a primitive, container or
 * entry-init state, so the caller encodes the value next and closes it with
 * znqbEncodeElementComplete. Each entry writer records _entryStartPos before writing, so failure
 * handling knows where the entry began.
 */
#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbUtils.h"

namespace {

// Name as a length-prefixed buffer, then the type byte (bit 7 for a value
// in length-prefixed form).
znqbRet encodeNameAndType(znqbEncodeIterator* iter, const znqbElement* element, bool prefixed) {
    znqbRet ret = _znqbEncodeBuffer(iter, &element->name);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    if (_znqbRoom(iter) < 1) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    *iter->_curBufPtr++ =
        static_cast<unsigned char>((element->dataType & 0x7F) | (prefixed ? 0x80 : 0x00));
    return ZNQB_RET_SUCCESS;
}

// Shared checks for the entry writers: the level is an element list in its entries state, and
// opaque is refused as an element type.
znqbEncodeLevelInfo* elementLevel(znqbEncodeIterator* iter, const znqbElement* element) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_ELEMENT_LIST);
    ZNQB_ASSERT(element != nullptr);
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_ENTRIES);
    ZNQB_ASSERT(element->dataType != ZNQB_DATA_DT_OPAQUE);
    return level;
}

}  // namespace

znqbRet znqbEncodeElementListInit(znqbEncodeIterator* iter, znqbElementList* pElementList) {
    return _znqbOpenList(iter, ZNQB_DATA_DT_ELEMENT_LIST, pElementList, ZNQB_EIS_ENTRIES);
}

znqbRet znqbEncodeElementInit(znqbEncodeIterator* iter, const znqbElement* pElement,
                              uint16_t maxSize) {
    znqbEncodeLevelInfo* level = elementLevel(iter, pElement);
    level->_entryStartPos = iter->_curBufPtr;
    level->_encodingState = ZNQB_EIS_ENTRY_INIT;
    uint8_t type = pElement->dataType;
    uint8_t lengthClass = _znqbLengthClass(type);
    // Type 0 (no data) has no length class but is still written as a name and type byte with
    // nothing after it.
    if (type != ZNQB_DATA_DT_NO_DATA && lengthClass == ZNQB_LENGTH_CLASS_NONE) {
        return _znqbFailLevel(level, ZNQB_RET_UNSUPPORTED_ENCODE_TYPE);
    }
    // Every class but the primitive one is marked length-prefixed in bit 7 of the type byte.
    bool prefixed = type != ZNQB_DATA_DT_NO_DATA && lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE;
    znqbRet ret = encodeNameAndType(iter, pElement, prefixed);
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailLevel(level, ret);
    }
    // Types from ZNQB_DATA_DT_INTEGER up are primitives the caller encodes next; the mark records
    // where that value begins.
    if (type >= ZNQB_DATA_DT_INTEGER) {
        level->_encodingState = ZNQB_EIS_PRIMITIVE;
        level->_internalMark = {0, iter->_curBufPtr};
    } else if (type != ZNQB_DATA_DT_NO_DATA) {
        // The room check covers a three-byte size mark, reserved now and back-filled with the
        // container's length; maxSize picks its width.
        if (_znqbRoom(iter) < 3) {
            return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
        }
        iter->_curBufPtr = _znqbReserveSizeMark(&level->_internalMark, maxSize, iter->_curBufPtr);
        level->_encodingState = ZNQB_EIS_CONTAINER;
    } else {
        // A no-data element has nothing to follow; the level stays in entry-init state until
        // completion.
        level->_internalMark = {0, iter->_curBufPtr};
    }
    return ZNQB_RET_ENCODE_ENTRY_DATA;
}

znqbRet znqbEncodeElementComplete(znqbEncodeIterator* iter, bool success) {
    return _znqbCompleteValueEntry(iter, _znqbEncodeLevel(iter, ZNQB_DATA_DT_ELEMENT_LIST),
                                   success);
}

znqbRet znqbEncodeElement(znqbEncodeIterator* iter, const znqbElement* pElement,
                          const void* pData) {
    znqbEncodeLevelInfo* level = elementLevel(iter, pElement);
    uint8_t type = pElement->dataType;
    ZNQB_ASSERT(type == ZNQB_DATA_DT_NO_DATA || pData != nullptr ||
                pElement->encData._data != nullptr);
    level->_entryStartPos = iter->_curBufPtr;
    uint8_t lengthClass = _znqbLengthClass(type);
    if (type != ZNQB_DATA_DT_NO_DATA && lengthClass == ZNQB_LENGTH_CLASS_NONE) {
        return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
    bool prefixed = type != ZNQB_DATA_DT_NO_DATA && lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE;
    znqbRet ret = encodeNameAndType(iter, pElement, prefixed);
    // With pData, the value is encoded from the record through the type table, with the state set
    // to primitive only for that call. Otherwise encData is copied as already encoded, in its
    // length class's form.
    if (ret == ZNQB_RET_SUCCESS && type != ZNQB_DATA_DT_NO_DATA) {
        if (pData != nullptr) {
            ZNQB_ASSERT(_znqbValidPrimitiveType(type));
            level->_encodingState = ZNQB_EIS_PRIMITIVE;
            ret = znqbDataTypeTable[type].encode(iter, pData);
            level->_encodingState = ZNQB_EIS_ENTRIES;
        } else {
            ret = znqbPreEncodedTable[lengthClass].copy(iter, &pElement->encData);
        }
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailEntry(iter, level, ret);
    }
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbEncodeElementAsCode(znqbEncodeIterator* iter, const znqbElement* pElement,
                                znqbCode code) {
    znqbEncodeLevelInfo* level = elementLevel(iter, pElement);
    ZNQB_ASSERT(code <= ZNQB_CODE_MAX_PRIMITIVE_CODE);
    level->_entryStartPos = iter->_curBufPtr;
    uint8_t type = pElement->dataType;
    if (!_znqbValidPrimitiveType(type)) {
        return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
    // A failed name writes nothing and leaves the list usable.
    znqbRet ret = _znqbEncodeBuffer(iter, &pElement->name);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    uint8_t lengthClass = znqbDataTypeTable[type].lengthClass;
    // need counts the type byte plus the value: 4 for a nonzero code of a buffer-class type, else
    // 2. For example, a buffer with code 5 writes type|0x80, 0x80, 0x01, 0x05. Classes other than
    // primitive and buffer accept only code 0.
    size_t need = 1 + (lengthClass == ZNQB_LENGTH_CLASS_BUFFER && code != 0 ? 3 : 1);
    if (lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE && lengthClass != ZNQB_LENGTH_CLASS_BUFFER &&
        code != 0) {
        ret = ZNQB_RET_INVALID_VALUE;
    } else if (_znqbRoom(iter) < need) {
        ret = ZNQB_RET_BUFFER_TOO_SMALL;
    }
    // These failures come after the name was written, so they go through _znqbFailEntry, with the
    // entry's start recorded above.
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailEntry(iter, level, ret);
    }
    unsigned char* p = iter->_curBufPtr;
    *p++ =
        static_cast<unsigned char>(type | (lengthClass != ZNQB_LENGTH_CLASS_PRIMITIVE ? 0x80 : 0));
    if (need == 4) {
        *p++ = 0x80;
        *p++ = 0x01;
    }
    *p++ = code;
    iter->_curBufPtr = p;
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbEncodeElementListComplete(znqbEncodeIterator* iter, bool success) {
    return _znqbCompleteContainer(iter, _znqbEncodeLevel(iter, ZNQB_DATA_DT_ELEMENT_LIST), success);
}
