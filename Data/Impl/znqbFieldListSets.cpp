#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbIntFieldList.h"
#include "Data/Impl/znqbUtils.h"

// Set-defined data needs a set definition database; none can be attached
// yet, so every set id is refused with ZNQB_RET_NO_SET_DEFINITION and no
// set block is ever opened.

znqbRet _znqbEncodeSetField(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbField*,
                            const void*) {
    level->_entryStartPos = iter->_curBufPtr;
    return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
}

znqbRet _znqbEncodeSetFieldAsCode(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                  const znqbField*, znqbCode) {
    level->_entryStartPos = iter->_curBufPtr;
    return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
}

znqbRet _znqbEncodeSetFieldInit(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                const znqbField*, uint16_t) {
    level->_entryStartPos = iter->_curBufPtr;
    return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
}

bool _znqbInSetBlock(const znqbEncodeLevelInfo* level) {
    return level->_encodingState == ZNQB_EIS_SET_DATA;
}

znqbRet _znqbCompleteSetField(znqbEncodeIterator*, znqbEncodeLevelInfo* level, bool) {
    return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
}

znqbRet _znqbEndSetBlock(znqbEncodeIterator*, znqbEncodeLevelInfo* level, bool) {
    return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
}

znqbRet _znqbDecodeSetField(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level,
                            znqbField* field) {
    unsigned char* p = level->_endOfPayload;
    size_t avail = _znqbLeft(p, level->_endOfContainer);
    if (avail == 0) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    size_t size = p[0] < 0x80 ? 1 : (p[0] < 0xF0 ? 2 : 3);
    if (avail < size) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    field->fieldId = static_cast<int16_t>(
        size == 1 ? (p[0] & 0x3F)
                  : (size == 2 ? ((p[0] & 0x07) << 8) | p[1] : _znqbGetBE(p + 1, 2)));
    field->dataType = ZNQB_DATA_SET_ID;
    iter->_curBufPtr = p;
    return ZNQB_RET_NO_SET_DEFINITION;
}
