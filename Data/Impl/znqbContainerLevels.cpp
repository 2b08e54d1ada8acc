#include <cstring>

#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbUtils.h"

znqbRet _znqbPushEncodeLevel(znqbEncodeIterator* iter, uint8_t type, void* record) {
    ZNQB_ASSERT(iter != nullptr && record != nullptr);
    ZNQB_ASSERT(iter->_pBuffer.data != nullptr && iter->_curBufPtr != nullptr);
    ZNQB_ASSERT(iter->_encodingLevel >= -1 && iter->_encodingLevel < ZNQB_MAX_LEVELS);
    if (iter->_encodingLevel >= 0) {
        uint8_t state = iter->levelInfo[iter->_encodingLevel]._encodingState;
        ZNQB_ASSERT(state == ZNQB_EIS_CONTAINER || state == ZNQB_EIS_ENTRY_INIT ||
                    state == ZNQB_EIS_NONE || state == ZNQB_EIS_SUMMARY_DATA ||
                    state == ZNQB_EIS_SET_DATA);
    }
    if (iter->_encodingLevel == ZNQB_MAX_LEVELS - 1) {
        return ZNQB_RET_TOO_DEEP;
    }
    znqbEncodeLevelInfo& level = iter->levelInfo[++iter->_encodingLevel];
    level._encodingState = ZNQB_EIS_NONE;
    level._containerType = type;
    level._containerPtr = record;
    level._containerStartPos = iter->_curBufPtr;
    level._entryStartPos = nullptr;
    level._internalMark = {0, nullptr};
    level._internalSetIDMark = {0, nullptr};
    level._setIDPtr = nullptr;
    level._entryCount = 0;
    level._setId = 0;
    level._curRow = 0;
    return ZNQB_RET_SUCCESS;
}

unsigned char* _znqbReserveSizeMark(znqbSizeMark* mark, uint32_t maxSize, unsigned char* pos) {
    ZNQB_ASSERT(mark->sizePtr == nullptr);
    ZNQB_ASSERT(maxSize <= 0x3FFFFF);
    mark->sizePtr = pos;
    mark->sizeBytes =
        (maxSize > 0 && maxSize < 0x80) ? 1 : (maxSize > 0 && maxSize < 0x4000 ? 2 : 3);
    return pos + mark->sizeBytes;
}

znqbRet _znqbFillSizeMark(znqbSizeMark* mark, unsigned char* pos) {
    ZNQB_ASSERT(mark->sizePtr != nullptr && mark->sizeBytes >= 1 && mark->sizeBytes <= 3);
    ZNQB_ASSERT(pos >= mark->sizePtr + mark->sizeBytes);
    size_t length = static_cast<size_t>(pos - mark->sizePtr - mark->sizeBytes);
    unsigned char* p = mark->sizePtr;
    switch (mark->sizeBytes) {
        case 1:
            if (length > 0x7F) {
                return ZNQB_RET_BUFFER_TOO_SMALL;
            }
            p[0] = static_cast<unsigned char>(length);
            break;
        case 2:
            if (length > 0x3FFF) {
                return ZNQB_RET_BUFFER_TOO_SMALL;
            }
            p[0] = static_cast<unsigned char>(0x80 | (length >> 8));
            p[1] = static_cast<unsigned char>(length);
            break;
        default:
            if (length > 0x3FFFFF) {
                return ZNQB_RET_BUFFER_TOO_SMALL;
            }
            p[0] = static_cast<unsigned char>(0xC0 | (length >> 16));
            p[1] = static_cast<unsigned char>(length >> 8);
            p[2] = static_cast<unsigned char>(length);
            break;
    }
    mark->sizePtr = nullptr;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbEncodeBuffer(znqbEncodeIterator* iter, const QelBuffer* buffer) {
    ZNQB_ASSERT(buffer->data != nullptr || buffer->length == 0);
    if (buffer->length == 0) {
        if (_znqbRoom(iter) < 1) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        *iter->_curBufPtr++ = 0x00;
        return ZNQB_RET_SUCCESS;
    }
    if (_znqbRoom(iter) < static_cast<size_t>(buffer->length) + 3) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    if (buffer->length > ZNQB_MAX_LENGTH) {
        return ZNQB_RET_INVALID_VALUE;
    }
    unsigned char* p = _znqbPutLengthPrefix(iter->_curBufPtr, buffer->length);
    std::memcpy(p, buffer->data, buffer->length);
    iter->_curBufPtr = p + buffer->length;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbEncodeEntryHead(znqbEncodeIterator* iter, uint8_t flags, uint8_t action,
                             const QelBuffer* extra) {
    bool hasExtra = (flags & ZNQB_ENTRY_HAS_EXTRA_DATA) != 0 && extra->data != nullptr;
    if (!hasExtra) {
        flags &= static_cast<uint8_t>(~ZNQB_ENTRY_HAS_EXTRA_DATA);
    }
    size_t need = 1;
    if (hasExtra) {
        if (extra->length > ZNQB_MAX_EXTRA_DATA) {
            return ZNQB_RET_INVALID_VALUE;
        }
        need += (extra->length < 0x80 ? 1 : 2) + static_cast<size_t>(extra->length);
    }
    if (_znqbRoom(iter) < need) {
        return ZNQB_RET_BUFFER_TOO_SMALL;
    }
    unsigned char* p = iter->_curBufPtr;
    *p++ = static_cast<unsigned char>(((flags & 0x0F) << 4) | (action & 0x0F));
    if (hasExtra) {
        if (extra->length < 0x80) {
            *p++ = static_cast<unsigned char>(extra->length);
        } else {
            *p++ = static_cast<unsigned char>(0x80 | (extra->length >> 8));
            *p++ = static_cast<unsigned char>(extra->length);
        }
        if (extra->length != 0) {
            std::memcpy(p, extra->data, extra->length);
        }
        p += extra->length;
    }
    iter->_curBufPtr = p;
    return ZNQB_RET_SUCCESS;
}

unsigned char* _znqbPutCountHint(unsigned char* p, uint32_t v) {
    if (v <= 0x3F) {
        *p++ = static_cast<unsigned char>(v);
    } else if (v <= 0x3FFF) {
        *p++ = static_cast<unsigned char>(0x80 | (v >> 8));
        *p++ = static_cast<unsigned char>(v);
    } else if (v <= 0x3FFFFF) {
        *p++ = static_cast<unsigned char>(0x40 | (v >> 16));
        *p++ = static_cast<unsigned char>(v >> 8);
        *p++ = static_cast<unsigned char>(v);
    } else {
        *p++ = static_cast<unsigned char>(0xC0 | (v >> 24));
        *p++ = static_cast<unsigned char>(v >> 16);
        *p++ = static_cast<unsigned char>(v >> 8);
        *p++ = static_cast<unsigned char>(v);
    }
    return p;
}

int _znqbDecodeCountHint(const unsigned char* p, size_t avail, uint32_t* value) {
    if (avail == 0) {
        return 0;
    }
    // Top bits 00: 1 byte, 10: 2 bytes, 01: 3 bytes, 11: 4 bytes.
    static const int kWidth[4] = {1, 3, 2, 4};
    int width = kWidth[p[0] >> 6];
    if (avail < static_cast<size_t>(width)) {
        return 0;
    }
    uint32_t v = p[0] & 0x3Fu;
    for (int i = 1; i < width; ++i) {
        v = (v << 8) | p[i];
    }
    *value = v;
    return width;
}

znqbRet _znqbEncodeCountHint(znqbEncodeIterator* iter, bool present, uint32_t countHint) {
    znqbEncodeLevelInfo& level = iter->levelInfo[iter->_encodingLevel];
    if (present) {
        if (_znqbRoom(iter) < 4) {
            level._encodingState = ZNQB_EIS_WAIT_COMPLETE;
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        if (countHint > ZNQB_MAX_COUNT_HINT) {
            level._encodingState = ZNQB_EIS_WAIT_COMPLETE;
            return ZNQB_RET_INVALID_ARGUMENT;
        }
        iter->_curBufPtr = _znqbPutCountHint(iter->_curBufPtr, countHint);
    }
    level._encodingState = ZNQB_EIS_ENTRIES;
    return ZNQB_RET_CONTAINER_OPENED;
}

znqbRet _znqbDecodeEntryHead(unsigned char** p, const unsigned char* end, uint8_t* flags,
                             uint8_t* action, QelBuffer* extra) {
    unsigned char* q = *p;
    if (_znqbLeft(q, end) < 1) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    uint8_t byte = *q++;
    uint8_t f = byte >> 4;
    if ((f & ZNQB_ENTRY_HAS_EXTRA_DATA) != 0) {
        size_t avail = _znqbLeft(q, end);
        if (avail < 1) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        uint32_t length = q[0];
        size_t lengthBytes = 1;
        if ((length & 0x80) != 0) {
            if (avail < 2) {
                return ZNQB_RET_INCOMPLETE_DATA;
            }
            length = ((length & 0x7F) << 8) | q[1];
            lengthBytes = 2;
        }
        if (avail - lengthBytes < length) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        q += lengthBytes;
        extra->length = length;
        extra->data = length == 0 ? nullptr : q;
        q += length;
    }
    *flags = f;
    *action = byte & 0x0F;
    *p = q;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbPushDecodeLevel(znqbDecodeIterator* iter, uint8_t type, void* record) {
    ZNQB_ASSERT(iter != nullptr && record != nullptr);
    ZNQB_ASSERT(iter->_decodingLevel >= -1 && iter->_decodingLevel < ZNQB_MAX_LEVELS);
    if (iter->_decodingLevel == ZNQB_MAX_LEVELS - 1) {
        return ZNQB_RET_TOO_DEEP;
    }
    int index = iter->_decodingLevel + 1;
    znqbDecodeLevelInfo& level = iter->levelInfo[index];
    unsigned char* cur = iter->_curBufPtr;
    unsigned char* end = level._endOfContainer;
    // The new level's bytes must lie between the cursor and the enclosing
    // level's end, whatever the caller left in the record.
    if (cur == nullptr || end == nullptr) {
        if (cur != end) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
    } else if (end < cur) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    if (index > 0) {
        const znqbDecodeLevelInfo& parent = iter->levelInfo[index - 1];
        if (end != nullptr && (parent._endOfContainer == nullptr || end > parent._endOfContainer)) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
    }
    iter->_decodingLevel = static_cast<int8_t>(index);
    level._containerType = type;
    level._containerPtr = record;
    level._entryCount = 0;
    level._endOfPayload = cur;
    level._bitmapReader = {nullptr, 0};
    level._bitmapLength = 0;
    level._setId = 0;
    level._curRow = 0;
    if (index > 0) {
        uint8_t parentType = iter->levelInfo[index - 1]._containerType;
        if (parentType == ZNQB_DATA_DT_FIELD_LIST || parentType == ZNQB_DATA_DT_ELEMENT_LIST) {
            // Field and element decoders leave the cursor on the entry's
            // length prefix; its value is not needed, the end is known.
            uint32_t ignored = 0;
            int size = _znqbGetLengthPrefix(cur, _znqbLeft(cur, end), &ignored);
            if (size == 0) {
                return ZNQB_RET_INCOMPLETE_DATA;
            }
            iter->_curBufPtr = cur + size;
            level._endOfPayload = iter->_curBufPtr;
        }
    }
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbDecodeSummaryAndHint(znqbDecodeIterator* iter, unsigned char** p,
                                  const unsigned char* end, bool hasSummary, bool hasHint,
                                  QelBuffer* summary, uint32_t* countHint,
                                  unsigned char** summaryStart) {
    unsigned char* q = *p;
    *summaryStart = nullptr;
    if (hasSummary) {
        uint32_t length = 0;
        int size = _znqbGetLengthPrefix(q, _znqbLeft(q, end), &length);
        if (size == 0 || _znqbLeft(q + size, end) < length) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        q += size;
        summary->length = length;
        summary->data = length == 0 ? nullptr : q;
        *summaryStart = q;
        q += length;
        _znqbSetNestedEnd(iter, q);
    }
    if (hasHint) {
        uint32_t hint = 0;
        int width = _znqbDecodeCountHint(q, _znqbLeft(q, end), &hint);
        if (width == 0) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        *countHint = hint;
        q += width;
    }
    *p = q;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbFailLevel(znqbEncodeLevelInfo* level, znqbRet ret) {
    level->_encodingState = ZNQB_EIS_WAIT_COMPLETE;
    return ret;
}

znqbRet _znqbFailEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, znqbRet ret) {
    iter->_curBufPtr = level->_entryStartPos;
    level->_internalMark = {0, nullptr};
    return _znqbFailLevel(level, ret);
}

znqbRet _znqbCompleteSummary(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success,
                             bool hasHint, uint32_t countHint) {
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_SUMMARY_DATA);
    ZNQB_ASSERT(level->_internalMark.sizePtr != nullptr);
    unsigned char* markPos = level->_internalMark.sizePtr;
    znqbRet ret = ZNQB_RET_ROLLED_BACK;
    if (success) {
        ret = _znqbFillSizeMark(&level->_internalMark, iter->_curBufPtr);
        if (ret == ZNQB_RET_SUCCESS) {
            return _znqbEncodeCountHint(iter, hasHint, countHint);
        }
    }
    iter->_curBufPtr = markPos;
    level->_internalMark = {0, nullptr};
    return _znqbFailLevel(level, ret);
}

znqbRet _znqbRollBackEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level) {
    iter->_curBufPtr = level->_entryStartPos;
    level->_internalMark = {0, nullptr};
    level->_encodingState = ZNQB_EIS_ENTRIES;
    return ZNQB_RET_ROLLED_BACK;
}

znqbRet _znqbOpenList(znqbEncodeIterator* iter, uint8_t type, void* record, uint8_t state) {
    ZNQB_ASSERT(iter != nullptr && record != nullptr);
    znqbRet ret = _znqbPushEncodeLevel(iter, type, record);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    iter->levelInfo[iter->_encodingLevel]._encodingState = state;
    return ZNQB_RET_CONTAINER_OPENED;
}

znqbRet _znqbEncodeHeaderTail(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool hasSummary,
                              const QelBuffer* summary, uint16_t maxSize, bool hasHint,
                              uint32_t countHint) {
    if (hasSummary) {
        if (summary->data != nullptr) {
            znqbRet ret = _znqbEncodeBuffer(iter, summary);
            if (ret != ZNQB_RET_SUCCESS) {
                return _znqbFailLevel(level, ret);
            }
        } else {
            if (_znqbRoom(iter) < 3) {
                return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
            }
            iter->_curBufPtr =
                _znqbReserveSizeMark(&level->_internalMark, maxSize, iter->_curBufPtr);
            level->_encodingState = ZNQB_EIS_SUMMARY_DATA;
            return ZNQB_RET_ENCODE_SUMMARY_DATA;
        }
    }
    return _znqbEncodeCountHint(iter, hasHint, countHint);
}

znqbRet _znqbEncodeEntryData(znqbEncodeIterator* iter, uint8_t containerType,
                             const QelBuffer* data) {
    return containerType == ZNQB_DATA_DT_NO_DATA ? ZNQB_RET_SUCCESS : _znqbEncodeBuffer(iter, data);
}

znqbRet _znqbStartEntryData(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                            uint8_t containerType, uint16_t maxSize) {
    if (containerType == ZNQB_DATA_DT_NO_DATA) {
        level->_internalMark = {0, iter->_curBufPtr};
        return ZNQB_RET_ENCODE_ENTRY_DATA;
    }
    if (_znqbRoom(iter) < 3) {
        return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
    }
    iter->_curBufPtr = _znqbReserveSizeMark(&level->_internalMark, maxSize, iter->_curBufPtr);
    return ZNQB_RET_ENCODE_ENTRY_DATA;
}

znqbRet _znqbOpenListDecode(znqbDecodeIterator* iter, uint8_t type, void* record,
                            QelBuffer* encoded) {
    ZNQB_ASSERT(iter != nullptr && record != nullptr);
    znqbRet ret = _znqbPushDecodeLevel(iter, type, record);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    znqbDecodeLevelInfo& level = iter->levelInfo[iter->_decodingLevel];
    unsigned char* cur = iter->_curBufPtr;
    encoded->length = static_cast<uint32_t>(_znqbLeft(cur, level._endOfContainer));
    encoded->data = cur;
    level._endOfPayload = cur;
    return ZNQB_RET_DECODE_ENTRIES;
}

znqbRet _znqbFinishHeader(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, unsigned char* p,
                          unsigned char* summaryStart, QelBuffer* encoded) {
    encoded->length = static_cast<uint32_t>(level->_endOfContainer - p);
    encoded->data = p;
    level->_endOfPayload = p;
    if (summaryStart != nullptr) {
        iter->_curBufPtr = summaryStart;
        return ZNQB_RET_DECODE_SUMMARY_DATA;
    }
    iter->_curBufPtr = p;
    return ZNQB_RET_DECODE_ENTRIES;
}

void _znqbFinishEntry(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, unsigned char* end,
                      unsigned char* dataStart) {
    level->_endOfPayload = end;
    _znqbSetNestedEnd(iter, end);
    iter->_curBufPtr = dataStart;
    ++level->_entryCount;
}

znqbRet _znqbCompleteEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success,
                           unsigned emptyActions) {
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_ENTRY_INIT ||
                level->_encodingState == ZNQB_EIS_WAIT_COMPLETE);
    ZNQB_ASSERT(iter->_curBufPtr <= iter->_endBufPtr);
    if (!success) {
        return _znqbRollBackEntry(iter, level);
    }
    ZNQB_ASSERT(level->_encodingState != ZNQB_EIS_WAIT_COMPLETE);
    znqbSizeMark& mark = level->_internalMark;
    if (mark.sizeBytes != 0) {
        unsigned action = *level->_entryStartPos & 0x0F;
        if (iter->_curBufPtr == mark.sizePtr + mark.sizeBytes &&
            (emptyActions & (1u << action)) != 0) {
            // No data: one empty length byte in place of the mark.
            *mark.sizePtr = 0x00;
            iter->_curBufPtr = mark.sizePtr + 1;
        } else if (_znqbFillSizeMark(&mark, iter->_curBufPtr) != ZNQB_RET_SUCCESS) {
            return _znqbFailEntry(iter, level, ZNQB_RET_BUFFER_TOO_SMALL);
        }
    } else if (iter->_curBufPtr != mark.sizePtr) {
        return _znqbFailEntry(iter, level, ZNQB_RET_INVALID_VALUE);
    }
    mark = {0, nullptr};
    ++level->_entryCount;
    level->_encodingState = ZNQB_EIS_ENTRIES;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbCompleteContainer(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success) {
    ZNQB_ASSERT(level->_encodingState == ZNQB_EIS_ENTRIES ||
                level->_encodingState == ZNQB_EIS_WAIT_COMPLETE);
    ZNQB_ASSERT(iter->_curBufPtr <= iter->_endBufPtr);
    if (!success) {
        iter->_curBufPtr = level->_containerStartPos;
        _znqbPopEncodeLevel(iter);
        return ZNQB_RET_ROLLED_BACK;
    }
    ZNQB_ASSERT(level->_encodingState != ZNQB_EIS_WAIT_COMPLETE);
    _znqbPopEncodeLevel(iter);
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbDecodeEntryData(unsigned char** p, const unsigned char* end, QelBuffer* data) {
    uint32_t length = 0;
    int size = _znqbGetLengthPrefix(*p, _znqbLeft(*p, end), &length);
    if (size == 0 || _znqbLeft(*p + size, end) < length) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    unsigned char* start = *p + size;
    data->length = length;
    data->data = length == 0 ? nullptr : start;
    *p = start + length;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbCompleteValueEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                bool success) {
    uint8_t state = level->_encodingState;
    ZNQB_ASSERT(state == ZNQB_EIS_CONTAINER || state == ZNQB_EIS_PRIMITIVE ||
                state == ZNQB_EIS_ENTRY_INIT || state == ZNQB_EIS_WAIT_COMPLETE);
    ZNQB_ASSERT(iter->_curBufPtr <= iter->_endBufPtr);
    if (!success) {
        return _znqbRollBackEntry(iter, level);
    }
    ZNQB_ASSERT(state != ZNQB_EIS_WAIT_COMPLETE);
    znqbSizeMark& mark = level->_internalMark;
    if (state == ZNQB_EIS_CONTAINER && mark.sizeBytes != 0) {
        if (_znqbFillSizeMark(&mark, iter->_curBufPtr) != ZNQB_RET_SUCCESS) {
            return _znqbFailEntry(iter, level, ZNQB_RET_BUFFER_TOO_SMALL);
        }
    } else {
        unsigned char* start = mark.sizePtr != nullptr ? mark.sizePtr : level->_entryStartPos;
        bool written = iter->_curBufPtr != start;
        if (written != (state == ZNQB_EIS_PRIMITIVE)) {
            return _znqbFailEntry(iter, level, ZNQB_RET_INVALID_VALUE);
        }
    }
    mark = {0, nullptr};
    ++level->_entryCount;
    level->_encodingState = ZNQB_EIS_ENTRIES;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbBeginEntry(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, unsigned char** p,
                        uint8_t* flags, uint8_t* action, QelBuffer* extra) {
    unsigned char* q = level->_endOfPayload;
    iter->_curBufPtr = q;
    if (_znqbLeft(q, level->_endOfContainer) == 0) {
        _znqbPopDecodeLevel(iter);
        return ZNQB_RET_END_OF_CONTAINER;
    }
    znqbRet ret = _znqbDecodeEntryHead(&q, level->_endOfContainer, flags, action, extra);
    if (ret == ZNQB_RET_SUCCESS) {
        *p = q;
    }
    return ret;
}
