#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbUtils.h"

namespace {

// Copies a pre-encoded key: its logical encoding, inline bytes included.
znqbRet copyKey(znqbEncodeIterator* iter, const znqbEncBuffer* key) {
    _znqbCheckEncBuffer(key);
    if (_znqbRoom(iter) < key->length) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    _znqbPutLogical(iter->_curBufPtr, key);
    iter->_curBufPtr += key->length;
    return ZNQB_RET_SUCCESS;
}

}  // namespace

znqbRet znqbEncodeMapInit(znqbEncodeIterator* iter, const znqbMap* pMap, uint16_t maxSize) {
    ZNQB_ASSERT(iter != nullptr && pMap != nullptr);
    ZNQB_ASSERT(_znqbValidPrimitiveType(pMap->keyPrimitiveType));
    znqbRet ret = _znqbPushEncodeLevel(iter, ZNQB_DATA_DT_MAP, const_cast<znqbMap*>(pMap));
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    znqbEncodeLevelInfo* level = &iter->levelInfo[iter->_encodingLevel];
    if (_znqbRoom(iter) < 2) {
        return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
    }
    *iter->_curBufPtr++ =
        static_cast<unsigned char>(((pMap->flags & 0x0F) << 4) | (pMap->containerType & 0x0F));
    *iter->_curBufPtr++ = pMap->keyPrimitiveType;
    if ((pMap->flags & ZNQB_MAP_HAS_KEY_FIELD_ID) != 0) {
        if (_znqbRoom(iter) < 2) {
            return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
        }
        _znqbPutBE(iter->_curBufPtr, static_cast<uint16_t>(pMap->keyFieldId), 2);
        iter->_curBufPtr += 2;
    }
    return _znqbEncodeHeaderTail(iter, level, (pMap->flags & ZNQB_MAP_HAS_SUMMARY_DATA) != 0,
                                 &pMap->encSummaryData, maxSize,
                                 (pMap->flags & ZNQB_MAP_HAS_COUNT_HINT) != 0, pMap->countHint);
}

znqbRet znqbEncodeMapSummaryDataComplete(znqbEncodeIterator* iter, bool success) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_MAP);
    const znqbMap* map = static_cast<const znqbMap*>(level->_containerPtr);
    return _znqbCompleteSummary(iter, level, success, (map->flags & ZNQB_MAP_HAS_COUNT_HINT) != 0,
                                map->countHint);
}

znqbRet znqbEncodeMapEntry(znqbEncodeIterator* iter, const znqbMapEntry* pMapEntry) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_MAP);
    ZNQB_ASSERT(pMapEntry != nullptr);
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_ENTRIES);
    ZNQB_ASSERT(pMapEntry->encKey.length != 0 && pMapEntry->encKey._data != nullptr);
    const znqbMap* map = static_cast<const znqbMap*>(level->_containerPtr);
    level->_entryStartPos = iter->_curBufPtr;
    znqbRet ret =
        _znqbEncodeEntryHead(iter, pMapEntry->flags, pMapEntry->action, &pMapEntry->extraData);
    if (ret == ZNQB_RET_SUCCESS) {
        ret = copyKey(iter, &pMapEntry->encKey);
    }
    if (ret == ZNQB_RET_SUCCESS) {
        ret = _znqbEncodeEntryData(iter, map->containerType, &pMapEntry->encData);
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailEntry(iter, level, ret);
    }
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbEncodeMapEntryInit(znqbEncodeIterator* iter, const znqbMapEntry* pMapEntry,
                               const void* pKey, uint16_t maxSize) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_MAP);
    ZNQB_ASSERT(pMapEntry != nullptr);
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_ENTRIES);
    ZNQB_ASSERT(pMapEntry->encKey._data != nullptr || pKey != nullptr);
    const znqbMap* map = static_cast<const znqbMap*>(level->_containerPtr);
    level->_entryStartPos = iter->_curBufPtr;
    level->_encodingState = ZNQB_EIS_ENTRY_INIT;
    znqbRet ret =
        _znqbEncodeEntryHead(iter, pMapEntry->flags, pMapEntry->action, &pMapEntry->extraData);
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailLevel(level, ret);
    }
    if (pMapEntry->encKey._data != nullptr) {
        ZNQB_ASSERT(pMapEntry->encKey.length != 0);
        ret = copyKey(iter, &pMapEntry->encKey);
    } else {
        const znqbDataTypeEntry& row = znqbDataTypeTable[map->keyPrimitiveType];
        if (_znqbRoom(iter) < row.maxEncodedLength) {
            ret = ZNQB_RET_BUFFER_TOO_SMALL;
        } else {
            level->_encodingState = ZNQB_EIS_PRIMITIVE;
            ret = row.encode(iter, pKey);
            level->_encodingState = ZNQB_EIS_ENTRY_INIT;
        }
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailLevel(level, ret);
    }
    return _znqbStartEntryData(iter, level, map->containerType, maxSize);
}

znqbRet znqbEncodeMapEntryComplete(znqbEncodeIterator* iter, bool success) {
    // A delete (action 3) may leave its data out.
    return _znqbCompleteEntry(iter, _znqbEncodeLevel(iter, ZNQB_DATA_DT_MAP), success, 1u << 3);
}

znqbRet znqbEncodeMapComplete(znqbEncodeIterator* iter, bool success) {
    return _znqbCompleteContainer(iter, _znqbEncodeLevel(iter, ZNQB_DATA_DT_MAP), success);
}
