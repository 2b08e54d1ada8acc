/*
 * Decodes a field list. Each znqbDecodeField call reads the entry at the level's payload cursor.
 * Lead bytes 0x80 to 0xDF open plain fields, whose field id and value extent are read here. Any
 * other lead, or a set block already being read (non-null bitmap reader), goes to the set decoder.
 * Values stay in the message and carry no type.
 */
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbIntFieldList.h"
#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbUtils.h"

znqbRet znqbDecodeFieldList(znqbDecodeIterator* iter, znqbFieldList* pFieldList) {
    ZNQB_ASSERT(pFieldList != nullptr);
    pFieldList->flags = 0;
    return _znqbOpenListDecode(iter, ZNQB_DATA_DT_FIELD_LIST, pFieldList, &pFieldList->encodedData);
}

znqbRet znqbDecodeField(znqbDecodeIterator* iter, znqbField* pField) {
    znqbDecodeLevelInfo* level = _znqbDecodeLevel(iter, ZNQB_DATA_DT_FIELD_LIST);
    ZNQB_ASSERT(pField != nullptr);
    if (level->_bitmapReader.cur != nullptr) {
        return _znqbDecodeSetField(iter, level, pField);
    }
    unsigned char* end = level->_endOfContainer;
    unsigned char* p = level->_endOfPayload;
    iter->_curBufPtr = p;
    size_t avail = _znqbLeft(p, end);
    if (avail == 0) {
        _znqbPopDecodeLevel(iter);
        return ZNQB_RET_END_OF_CONTAINER;
    }
    unsigned char lead = p[0];
    // Leads below 0x80 or from 0xE0 up are set id FICs.
    if (lead < 0x80 || lead >= 0xE0) {
        return _znqbDecodeSetField(iter, level, pField);
    }
    // Field id FIC: 2 bytes (class flag in bit 5) or 3 bytes (bit 4).
    bool threeBytes = lead >= 0xC0;
    size_t ficSize = threeBytes ? 3 : 2;
    if (avail < ficSize) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    // Two-byte form: a 13-bit id from the lead's low five bits and the next byte, so 0x81 0x02
    // gives id 258 with no length prefix. Three-byte form: the next two bytes big-endian, cast to
    // int16_t so negative ids come back.
    int16_t fieldId = threeBytes ? static_cast<int16_t>(_znqbGetBE(p + 1, 2))
                                 : static_cast<int16_t>(((lead & 0x1F) << 8) | p[1]);
    bool prefixed = (lead & (threeBytes ? 0x10 : 0x20)) != 0;
    unsigned char* dataStart = p + ficSize;
    size_t length = _znqbValueLength(dataStart, avail - ficSize, prefixed);
    if (length == 0) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    unsigned char* dataEnd = dataStart + length;
    pField->fieldId = fieldId;
    pField->dataType = ZNQB_DATA_DT_UNKNOWN;
    _znqbSetValue(&pField->encData, dataStart, length, prefixed);
    _znqbFinishEntry(iter, level, dataEnd, dataStart);
    return ZNQB_RET_SUCCESS;
}
