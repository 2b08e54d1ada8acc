/*
 * Decodes an element list in place. znqbDecodeElementList opens a list level. Each
 * znqbDecodeElement call reads the next entry from the level's payload cursor: a name buffer, then
 * a type byte whose low seven bits are the type and whose bit 7 marks a length-prefixed value,
 * then, unless the type is no-data, the value, whose extent is recorded in encData without
 * copying.
 */
#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbUtils.h"

znqbRet znqbDecodeElementList(znqbDecodeIterator* iter, znqbElementList* pElementList) {
    ZNQB_ASSERT(pElementList != nullptr);
    pElementList->flags = 0;
    return _znqbOpenListDecode(iter, ZNQB_DATA_DT_ELEMENT_LIST, pElementList,
                               &pElementList->encodedData);
}

znqbRet znqbDecodeElement(znqbDecodeIterator* iter, znqbElement* pElement) {
    znqbDecodeLevelInfo* level = _znqbDecodeLevel(iter, ZNQB_DATA_DT_ELEMENT_LIST);
    ZNQB_ASSERT(pElement != nullptr);
    unsigned char* end = level->_endOfContainer;
    unsigned char* p = level->_endOfPayload;
    iter->_curBufPtr = p;
    if (_znqbLeft(p, end) == 0) {
        _znqbPopDecodeLevel(iter);
        return ZNQB_RET_END_OF_CONTAINER;
    }
    QelBuffer name = {};
    znqbRet ret = _znqbDecodeEntryData(&p, end, &name);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    if (_znqbLeft(p, end) < 1) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    uint8_t typeByte = *p++;
    uint8_t type = typeByte & 0x7F;
    unsigned char* valueStart = p;
    size_t length = 0;
    bool prefixed = (typeByte & 0x80) != 0;
    if (type != ZNQB_DATA_DT_NO_DATA) {
        length = _znqbValueLength(p, _znqbLeft(p, end), prefixed);
        // A zero length means the value does not fit before the list's end. The level's cursor is
        // left where it was, so the entry is not consumed.
        if (length == 0) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        _znqbSetValue(&pElement->encData, p, length, prefixed);
        p += length;
    }
    pElement->name = name;
    pElement->dataType = type;
    _znqbFinishEntry(iter, level, p, valueStart);
    return ZNQB_RET_SUCCESS;
}
