/*
 * Decodes vector headers and entries inside the decode level stack. znqbDecodeVector pushes a
 * level bound to the caller's znqbVector, and each later znqbDecodeVectorEntry reads that vector
 * back from the level to learn whether entries carry data. Both functions decode into locals and
 * copy them to the caller's struct only once every step has succeeded.
 */
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbUtils.h"
#include "Data/Impl/znqbVector.h"

znqbRet znqbDecodeVector(znqbDecodeIterator* iter, znqbVector* pVector) {
    ZNQB_ASSERT(iter != nullptr && pVector != nullptr);
    znqbRet ret = _znqbPushDecodeLevel(iter, ZNQB_DATA_DT_VECTOR, pVector);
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
    // The header byte holds the flags in its high nibble and the container type in its low one:
    // 0x35 gives flags 3 and type 5.
    uint8_t flags = p[0] >> 4;
    uint8_t containerType = p[0] & 0x0F;
    ++p;
    QelBuffer summary = pVector->encSummaryData;
    uint32_t countHint = pVector->countHint;
    unsigned char* summaryStart = nullptr;
    ret = _znqbDecodeSummaryAndHint(iter, &p, end, (flags & ZNQB_VECTOR_HAS_SUMMARY_DATA) != 0,
                                    (flags & ZNQB_VECTOR_HAS_COUNT_HINT) != 0, &summary, &countHint,
                                    &summaryStart);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    pVector->flags = flags;
    pVector->containerType = containerType;
    pVector->encSummaryData = summary;
    pVector->countHint = countHint;
    return _znqbFinishHeader(iter, &level, p, summaryStart, &pVector->encodedData);
}

znqbRet znqbDecodeVectorEntry(znqbDecodeIterator* iter, znqbVectorEntry* pVectorEntry) {
    znqbDecodeLevelInfo* level = _znqbDecodeLevel(iter, ZNQB_DATA_DT_VECTOR);
    ZNQB_ASSERT(pVectorEntry != nullptr);
    const znqbVector* vector = static_cast<const znqbVector*>(level->_containerPtr);
    unsigned char* end = level->_endOfContainer;
    unsigned char* p = nullptr;
    uint8_t flags = 0;
    uint8_t action = 0;
    QelBuffer extra = pVectorEntry->extraData;
    znqbRet ret = _znqbBeginEntry(iter, level, &p, &flags, &action, &extra);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    uint32_t index = 0;
    // The index uses the count-hint encoding; a width of 0 means it runs past the container end.
    int width = _znqbDecodeCountHint(p, _znqbLeft(p, end), &index);
    if (width == 0) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    p += width;
    QelBuffer data = pVectorEntry->encData;
    unsigned char* dataStart = p;
    if (vector->containerType != ZNQB_DATA_DT_NO_DATA) {
        ret = _znqbDecodeEntryData(&p, end, &data);
        if (ret != ZNQB_RET_SUCCESS) {
            return ret;
        }
        // The entry data ends at p, so its first byte lies data.length bytes back; with no
        // declared data, dataStart stays at p and the span is empty.
        dataStart = p - data.length;
    }
    pVectorEntry->flags = flags & 0x0F;
    pVectorEntry->action = action & 0x0F;
    pVectorEntry->extraData = extra;
    pVectorEntry->index = index;
    pVectorEntry->encData = data;
    _znqbFinishEntry(iter, level, p, dataStart);
    return ZNQB_RET_SUCCESS;
}
