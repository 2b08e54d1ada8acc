// Machinery shared by the containers: nesting levels, size marks, entry
// heads with extra data, count hints, and opening a level for decoding.

#ifndef DATA_IMPL_ZNQBINTCONTAINERS_H
#define DATA_IMPL_ZNQBINTCONTAINERS_H

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbTypes.h"
#include "Data/Impl/znqbUtils.h"

// Opens an encode level for a container at the cursor: ZNQB_EIS_NONE, no
// entry, no marks. ZNQB_RET_TOO_DEEP (nothing changed) when 16 are open.
// Precondition: the iterator has a buffer and cursor and a container may be
// opened here (top level, or a level in ZNQB_EIS_CONTAINER, _ENTRY_INIT,
// _NONE, _SUMMARY_DATA or _SET_DATA).
znqbRet _znqbPushEncodeLevel(znqbEncodeIterator* iter, uint8_t type, void* record);

// The innermost encode level, which must hold a container of `type`.
inline znqbEncodeLevelInfo* _znqbEncodeLevel(znqbEncodeIterator* iter, uint8_t type) {
    ZNQB_ASSERT(iter != nullptr);
    ZNQB_ASSERT(iter->_pBuffer.data != nullptr && iter->_curBufPtr != nullptr);
    ZNQB_ASSERT(iter->_encodingLevel >= 0 && iter->_encodingLevel < ZNQB_MAX_LEVELS);
    znqbEncodeLevelInfo* level = &iter->levelInfo[iter->_encodingLevel];
    ZNQB_ASSERT(level->_containerType == type);
    return level;
}

// Closes the innermost encode level.
inline void _znqbPopEncodeLevel(znqbEncodeIterator* iter) {
    --iter->_encodingLevel;
}

// Reserves a size mark at pos, 1 byte for 0 < maxSize < 0x80, 2 below
// 0x4000, else 3 (maxSize 0 gives 3); returns pos plus its width. The mark
// must be closed and maxSize at most ZNQB_MAX_LENGTH. The caller has checked
// room for 3 bytes.
unsigned char* _znqbReserveSizeMark(znqbSizeMark* mark, uint32_t maxSize, unsigned char* pos);

// Writes into an open mark the number of bytes from its end up to pos and
// closes it; ZNQB_RET_BUFFER_TOO_SMALL (mark left open) when that does not
// fit the mark's width.
znqbRet _znqbFillSizeMark(znqbSizeMark* mark, unsigned char* pos);

// Writes a length-prefixed buffer (an empty one as 0x00): needs length + 3
// bytes of room (1 when empty), a length above ZNQB_MAX_LENGTH then gives
// ZNQB_RET_INVALID_VALUE.
znqbRet _znqbEncodeBuffer(znqbEncodeIterator* iter, const QelBuffer* buffer);

// Writes a map or vector entry's byte and its extra data (when flag 1 is set
// and the extra data has a data pointer; otherwise flag 1 is cleared on the
// wire). ZNQB_RET_INVALID_VALUE for extra data above ZNQB_MAX_EXTRA_DATA,
// ZNQB_RET_BUFFER_TOO_SMALL without room; nothing is written then.
znqbRet _znqbEncodeEntryHead(znqbEncodeIterator* iter, uint8_t flags, uint8_t action,
                             const QelBuffer* extra);

// Writes the count hint when `present` (4 bytes of room first, then a hint
// above ZNQB_MAX_COUNT_HINT is ZNQB_RET_INVALID_ARGUMENT) and sets the level
// to ZNQB_EIS_ENTRIES: ZNQB_RET_CONTAINER_OPENED. On failure the level is
// set to ZNQB_EIS_WAIT_COMPLETE.
znqbRet _znqbEncodeCountHint(znqbEncodeIterator* iter, bool present, uint32_t countHint);

// The 1..4-byte count-hint form (also vector indexes); v <= ZNQB_MAX_COUNT_HINT.
unsigned char* _znqbPutCountHint(unsigned char* p, uint32_t v);

// Reads a count hint from `avail` bytes: its width, or 0 when cut short.
int _znqbDecodeCountHint(const unsigned char* p, size_t avail, uint32_t* value);

// Reads a map or vector entry's byte and extra data within [*p, end);
// advances *p. ZNQB_RET_INCOMPLETE_DATA when they run past end.
znqbRet _znqbDecodeEntryHead(unsigned char** p, const unsigned char* end, uint8_t* flags,
                             uint8_t* action, QelBuffer* extra);

// Sets the level to ZNQB_EIS_WAIT_COMPLETE and returns ret.
znqbRet _znqbFailLevel(znqbEncodeLevelInfo* level, znqbRet ret);

// Rolls a failed entry back to its start (mark closed), then as _znqbFailLevel.
znqbRet _znqbFailEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, znqbRet ret);

// Opens an encode level for a list (element or field list): no header is
// written; the level waits in `state`. ZNQB_RET_CONTAINER_OPENED or -22.
znqbRet _znqbOpenList(znqbEncodeIterator* iter, uint8_t type, void* record, uint8_t state);

// Ends the current entry with failure: the cursor goes back to the entry's
// start, its mark is closed and the level takes entries again.
znqbRet _znqbRollBackEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level);

// Completes an element or field started by its Init (level state
// ZNQB_EIS_PRIMITIVE, _CONTAINER or _ENTRY_INIT, or _WAIT_COMPLETE for
// failure only): a container's mark is filled, a primitive must have been
// written and an entry without value must have nothing.
znqbRet _znqbCompleteValueEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success);

// Starts the next map or vector entry at the level's _endOfPayload: its
// entry byte and extra data are read and *p left after them. Returns
// ZNQB_RET_SUCCESS, ZNQB_RET_END_OF_CONTAINER (level closed) or -20.
znqbRet _znqbBeginEntry(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, unsigned char** p,
                        uint8_t* flags, uint8_t* action, QelBuffer* extra);

// The rest of a map's or vector's header after its fixed bytes: summary data
// (pre-encoded, or a mark reserved for it: ZNQB_RET_ENCODE_SUMMARY_DATA),
// then the count hint. Failures leave ZNQB_EIS_WAIT_COMPLETE.
znqbRet _znqbEncodeHeaderTail(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool hasSummary,
                              const QelBuffer* summary, uint16_t maxSize, bool hasHint,
                              uint32_t countHint);

// A map or vector entry's data: written length-prefixed (one-call entry), or
// a mark reserved for data that follows (EntryInit); nothing when the
// container declares no entry data.
znqbRet _znqbEncodeEntryData(znqbEncodeIterator* iter, uint8_t containerType,
                             const QelBuffer* data);
znqbRet _znqbStartEntryData(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                            uint8_t containerType, uint16_t maxSize);

// Completes the summary data of a map or vector level in
// ZNQB_EIS_SUMMARY_DATA: success fills its mark and writes the count hint
// (ZNQB_RET_CONTAINER_OPENED); failure, or a mark too narrow, drops the
// summary and leaves ZNQB_EIS_WAIT_COMPLETE (ZNQB_RET_ROLLED_BACK, -14).
znqbRet _znqbCompleteSummary(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success,
                             bool hasHint, uint32_t countHint);

// Completes a map or vector entry started by its Init. With a reserved mark
// and nothing written after it, an entry whose action is in `emptyActions`
// (bit per action) gets one empty length byte in place of the mark.
znqbRet _znqbCompleteEntry(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success,
                           unsigned emptyActions);

// Completes a container level that writes nothing at its end: success pops
// it; failure returns the cursor to the container's start and pops it.
znqbRet _znqbCompleteContainer(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success);

// Reads an entry's length-prefixed data within end: `data` points at its
// bytes (null when empty); *p moves past them. ZNQB_RET_INCOMPLETE_DATA when
// they run past end.
znqbRet _znqbDecodeEntryData(unsigned char** p, const unsigned char* end, QelBuffer* data);

// Opens a decode level for a container at the cursor. The new level's end,
// set beforehand by the setup or by the enclosing entry's decoder, must lie
// within the enclosing level and not before the cursor (else
// ZNQB_RET_INCOMPLETE_DATA, no level opened). Below a field list or element
// list the entry's length prefix at the cursor is skipped. Returns
// ZNQB_RET_SUCCESS, ZNQB_RET_TOO_DEEP or ZNQB_RET_INCOMPLETE_DATA.
znqbRet _znqbPushDecodeLevel(znqbDecodeIterator* iter, uint8_t type, void* record);

// The innermost decode level, which must hold a container of `type`.
inline znqbDecodeLevelInfo* _znqbDecodeLevel(znqbDecodeIterator* iter, uint8_t type) {
    ZNQB_ASSERT(iter != nullptr);
    ZNQB_ASSERT(iter->_decodingLevel >= 0 && iter->_decodingLevel < ZNQB_MAX_LEVELS);
    znqbDecodeLevelInfo* level = &iter->levelInfo[iter->_decodingLevel];
    ZNQB_ASSERT(level->_containerType == type);
    return level;
}

// Closes the innermost decode level.
inline void _znqbPopDecodeLevel(znqbDecodeIterator* iter) {
    --iter->_decodingLevel;
}

// Sets the end of the level below the innermost one (where a nested
// container in the current entry's data ends); nothing at the deepest level.
inline void _znqbSetNestedEnd(znqbDecodeIterator* iter, unsigned char* end) {
    if (iter->_decodingLevel + 1 < ZNQB_MAX_LEVELS) {
        iter->levelInfo[iter->_decodingLevel + 1]._endOfContainer = end;
    }
}

// Opens a decode level for a list and describes its bytes in `encoded`.
znqbRet _znqbOpenListDecode(znqbDecodeIterator* iter, uint8_t type, void* record,
                            QelBuffer* encoded);

// Ends a map's or vector's header at p: its entry bytes go to `encoded`; the
// cursor is left at the summary data when there is one.
znqbRet _znqbFinishHeader(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, unsigned char* p,
                          unsigned char* summaryStart, QelBuffer* encoded);

// Ends a decoded entry at `end`, the cursor on its data at `dataStart`.
void _znqbFinishEntry(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, unsigned char* end,
                      unsigned char* dataStart);

// Reads a map's or vector's optional summary data and count hint, starting
// at *p within end. The summary's bytes become the nested level's data.
znqbRet _znqbDecodeSummaryAndHint(znqbDecodeIterator* iter, unsigned char** p,
                                  const unsigned char* end, bool hasSummary, bool hasHint,
                                  QelBuffer* summary, uint32_t* countHint,
                                  unsigned char** summaryStart);

#endif  // DATA_IMPL_ZNQBINTCONTAINERS_H
