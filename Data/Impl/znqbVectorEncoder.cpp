/*
 * Encodes a vector onto the encode level stack. znqbEncodeVectorInit writes the one-byte header
 * and hands summary data and count hint to the shared header helper. Entries are then either
 * written whole by znqbEncodeVectorEntry, or opened by znqbEncodeVectorEntryInit and closed by
 * znqbEncodeVectorEntryComplete, and znqbEncodeVectorComplete closes the vector. Entry data is
 * encoded with the container type declared on the vector, which each call reads back through the
 * level's container pointer.
 */
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbUtils.h"
#include "Data/Impl/znqbVector.h"

namespace {

// The vector level for an entry; an index above the limit is refused first,
// with nothing changed.
znqbEncodeLevelInfo* entryLevel(znqbEncodeIterator* iter, const znqbVectorEntry* entry) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_VECTOR);
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_ENTRIES);
    // Records where the entry begins before any byte is written, on the level that the failure
    // helpers receive; the index limit itself is checked by the callers, not here.
    level->_entryStartPos = iter->_curBufPtr;
    return level;
}

// Entry byte, extra data and index: 5 bytes of room first (the entry byte
// and the widest index), then room for the rest as it comes.
znqbRet encodeVectorHead(znqbEncodeIterator* iter, const znqbVectorEntry* entry) {
    if (_znqbRoom(iter) < 5) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    znqbRet ret = _znqbEncodeEntryHead(iter, entry->flags, entry->action, &entry->extraData);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    // The entry head and extra data may have used up the first reserve, so room for the widest
    // index is checked again before _znqbPutCountHint writes it.
    if (_znqbRoom(iter) < 4) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    iter->_curBufPtr = _znqbPutCountHint(iter->_curBufPtr, entry->index);
    return ZNQB_RET_SUCCESS;
}

}  // namespace

znqbRet znqbEncodeVectorInit(znqbEncodeIterator* iter, const znqbVector* pVector,
                             uint16_t maxSize) {
    ZNQB_ASSERT(iter != nullptr && pVector != nullptr);
    znqbRet ret = _znqbPushEncodeLevel(iter, ZNQB_DATA_DT_VECTOR, const_cast<znqbVector*>(pVector));
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    znqbEncodeLevelInfo* level = &iter->levelInfo[iter->_encodingLevel];
    // Room for the header byte plus at least one byte of the tail; a failure is reported through
    // the level just pushed.
    if (_znqbRoom(iter) < 2) {
        return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
    }
    *iter->_curBufPtr++ = static_cast<unsigned char>(((pVector->flags & 0x0F) << 4) |
                                                     (pVector->containerType & 0x0F));
    return _znqbEncodeHeaderTail(
        iter, level, (pVector->flags & ZNQB_VECTOR_HAS_SUMMARY_DATA) != 0, &pVector->encSummaryData,
        maxSize, (pVector->flags & ZNQB_VECTOR_HAS_COUNT_HINT) != 0, pVector->countHint);
}

znqbRet znqbEncodeVectorSummaryDataComplete(znqbEncodeIterator* iter, bool success) {
    znqbEncodeLevelInfo* level = _znqbEncodeLevel(iter, ZNQB_DATA_DT_VECTOR);
    const znqbVector* vector = static_cast<const znqbVector*>(level->_containerPtr);
    return _znqbCompleteSummary(
        iter, level, success, (vector->flags & ZNQB_VECTOR_HAS_COUNT_HINT) != 0, vector->countHint);
}

znqbRet znqbEncodeVectorEntry(znqbEncodeIterator* iter, const znqbVectorEntry* pVectorEntry) {
    ZNQB_ASSERT(pVectorEntry != nullptr);
    if (pVectorEntry->index > ZNQB_MAX_COUNT_HINT) {
        return ZNQB_RET_INVALID_ARGUMENT;
    }
    znqbEncodeLevelInfo* level = entryLevel(iter, pVectorEntry);
    const znqbVector* vector = static_cast<const znqbVector*>(level->_containerPtr);
    znqbRet ret = encodeVectorHead(iter, pVectorEntry);
    if (ret == ZNQB_RET_SUCCESS) {
        ret = _znqbEncodeEntryData(iter, vector->containerType, &pVectorEntry->encData);
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailEntry(iter, level, ret);
    }
    // Only entries whose head and data were both written are counted.
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

znqbRet znqbEncodeVectorEntryInit(znqbEncodeIterator* iter, const znqbVectorEntry* pVectorEntry,
                                  uint16_t maxSize) {
    ZNQB_ASSERT(pVectorEntry != nullptr);
    if (pVectorEntry->index > ZNQB_MAX_COUNT_HINT) {
        return ZNQB_RET_INVALID_ARGUMENT;
    }
    znqbEncodeLevelInfo* level = entryLevel(iter, pVectorEntry);
    const znqbVector* vector = static_cast<const znqbVector*>(level->_containerPtr);
    // The state changes before the head is written; a failed head goes to _znqbFailLevel here,
    // while znqbEncodeVectorEntry uses _znqbFailEntry.
    level->_encodingState = ZNQB_EIS_ENTRY_INIT;
    znqbRet ret = encodeVectorHead(iter, pVectorEntry);
    if (ret != ZNQB_RET_SUCCESS) {
        return _znqbFailLevel(level, ret);
    }
    return _znqbStartEntryData(iter, level, vector->containerType, maxSize);
}

znqbRet znqbEncodeVectorEntryComplete(znqbEncodeIterator* iter, bool success) {
    // Actions 3 and 5 may leave their data out.
    return _znqbCompleteEntry(iter, _znqbEncodeLevel(iter, ZNQB_DATA_DT_VECTOR), success,
                              (1u << 3) | (1u << 5));
}

znqbRet znqbEncodeVectorComplete(znqbEncodeIterator* iter, bool success) {
    return _znqbCompleteContainer(iter, _znqbEncodeLevel(iter, ZNQB_DATA_DT_VECTOR), success);
}
