#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbUtils.h"

znqbRet znqbDecodeMap(znqbDecodeIterator* iter, znqbMap* pMap) {
    ZNQB_ASSERT(iter != nullptr && pMap != nullptr);
    znqbRet ret = _znqbPushDecodeLevel(iter, ZNQB_DATA_DT_MAP, pMap);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    znqbDecodeLevelInfo& level = iter->levelInfo[iter->_decodingLevel];
    unsigned char* end = level._endOfContainer;
    unsigned char* p = iter->_curBufPtr;
    if (_znqbLeft(p, end) == 0) {
        _znqbPopDecodeLevel(iter);
        return ZNQB_RET_NO_DATA;
    }
    if (_znqbLeft(p, end) < 2) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    uint8_t flags = p[0] >> 4;
    uint8_t containerType = p[0] & 0x0F;
    uint8_t keyType = p[1];
    p += 2;
    int16_t keyFieldId = 0;
    if ((flags & ZNQB_MAP_HAS_KEY_FIELD_ID) != 0) {
        if (_znqbLeft(p, end) < 2) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        keyFieldId = static_cast<int16_t>(_znqbGetBE(p, 2));
        p += 2;
    }
    QelBuffer summary = pMap->encSummaryData;
    uint32_t countHint = pMap->countHint;
    unsigned char* summaryStart = nullptr;
    ret = _znqbDecodeSummaryAndHint(iter, &p, end, (flags & ZNQB_MAP_HAS_SUMMARY_DATA) != 0,
                                    (flags & ZNQB_MAP_HAS_COUNT_HINT) != 0, &summary, &countHint,
                                    &summaryStart);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    pMap->flags = flags;
    pMap->containerType = containerType;
    pMap->keyPrimitiveType = keyType;
    if ((flags & ZNQB_MAP_HAS_KEY_FIELD_ID) != 0) {
        pMap->keyFieldId = keyFieldId;
    }
    pMap->encSummaryData = summary;
    pMap->countHint = countHint;
    return _znqbFinishHeader(iter, &level, p, summaryStart, &pMap->encodedData);
}

znqbRet znqbDecodeMapEntry(znqbDecodeIterator* iter, znqbMapEntry* pMapEntry) {
    znqbDecodeLevelInfo* level = _znqbDecodeLevel(iter, ZNQB_DATA_DT_MAP);
    ZNQB_ASSERT(pMapEntry != nullptr);
    const znqbMap* map = static_cast<const znqbMap*>(level->_containerPtr);
    unsigned char* end = level->_endOfContainer;
    unsigned char* p = nullptr;
    uint8_t flags = 0;
    uint8_t action = 0;
    QelBuffer extra = pMapEntry->extraData;
    znqbRet ret = _znqbBeginEntry(iter, level, &p, &flags, &action, &extra);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    // Key types come from the wire: one without a form is refused.
    const znqbDataTypeEntry* row = znqbDataTypeRow(map->keyPrimitiveType);
    if (row == nullptr || row->lengthClass > ZNQB_LENGTH_CLASS_CONTAINER) {
        return ZNQB_RET_INVALID_DATA;
    }
    znqbEncBuffer key = {};
    iter->_curBufPtr = p;
    ret = znqbPreEncodedTable[row->lengthClass].extract(iter, &key);
    if (ret != ZNQB_RET_SUCCESS) {
        iter->_curBufPtr = level->_endOfPayload;
        return ret;
    }
    p = iter->_curBufPtr;
    QelBuffer data = pMapEntry->encData;
    unsigned char* dataStart = p;
    if (map->containerType != ZNQB_DATA_DT_NO_DATA) {
        ret = _znqbDecodeEntryData(&p, end, &data);
        if (ret != ZNQB_RET_SUCCESS) {
            iter->_curBufPtr = level->_endOfPayload;
            return ret;
        }
        dataStart = p - data.length;
    }
    pMapEntry->flags = flags & 0x0F;
    pMapEntry->action = action & 0x0F;
    pMapEntry->extraData = extra;
    pMapEntry->encKey = key;
    pMapEntry->encData = data;
    _znqbFinishEntry(iter, level, p, dataStart);
    return ZNQB_RET_SUCCESS;
}
