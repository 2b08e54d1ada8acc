// Iterator and buffer set-up, the length prefix and the assertion handler.
//
// An encode run: znqbClearEncodeIterator, znqbSetEncodeIteratorBuffer with the
// output buffer, encoder calls, then znqbGetEncodedLength. A decode run:
// znqbClearDecodeIterator, then either znqbSetDecodeIteratorBuffer over
// length-prefixed data, or by hand over a payload without prefix (_pBuffer,
// _curBufPtr at its data and levelInfo[0]._endOfContainer at data + length).
// Level 0's _endOfContainer bounds every read of the run.

#ifndef DATA_IMPL_ZNQBITERATORS_H
#define DATA_IMPL_ZNQBITERATORS_H

#include "Data/Impl/znqbTypes.h"

// Prepares an encode iterator for a run: no buffer, no set database, top
// level, set marker 0, every level's transform cache empty. The cursor and
// end are left as they were; callers that want every other member zeroed
// zero the record first.
void znqbClearEncodeIterator(znqbEncodeIterator* iter);

// Frees the transform-base copies an iterator owns (set blocks with stored
// bases) and empties every level's base. Call it before dropping or
// clearing an iterator that coded set-defined data; harmless otherwise.
void znqbReleaseEncodeIterator(znqbEncodeIterator* iter);
void znqbReleaseDecodeIterator(znqbDecodeIterator* iter);

// Sets a buffer to {0, null}.
void znqbClearBuffer(QelBuffer* buffer);

// Points the iterator at the caller's output buffer: cursor at its data, end
// at data + length. Returns ZNQB_RET_SUCCESS.
znqbRet znqbSetEncodeIteratorBuffer(znqbEncodeIterator* iter, const QelBuffer* buffer);

// Bytes written so far (cursor minus the buffer's data).
uint32_t znqbGetEncodedLength(const znqbEncodeIterator* iter);

// Zeroes every member, top level, every level's transform cache empty.
// Releases nothing: an iterator that may hold transform bases of set blocks
// is released with znqbReleaseDecodeIterator first.
void znqbClearDecodeIterator(znqbDecodeIterator* iter);

// Points a cleared decode iterator at length-prefixed encoded data (enc's
// _hint must be 0). The payload is what the prefix announces; level 0 ends
// after it. Returns ZNQB_RET_SUCCESS, or ZNQB_RET_INCOMPLETE_DATA when the
// prefix or the payload it announces does not lie within enc's `length`
// bytes (the iterator is then left without a payload).
znqbRet znqbSetDecodeIteratorBuffer(znqbDecodeIterator* iter, const znqbEncBuffer* enc);

// Writes the shortest length prefix for buffer->length at out and returns its
// size (1..3), or -1 without writing for a length above ZNQB_MAX_LENGTH. The
// caller must provide 3 bytes of room.
int znqbEncodeLength(unsigned char* out, const QelBuffer* buffer);

// Reads a length prefix at in, stores its value in buffer->length and returns
// its size (1..3). Never fails; the caller must know that the prefix's bytes
// are readable. Received data is read with znqbDecodeLengthBounded instead.
int znqbDecodeLength(QelBuffer* buffer, const unsigned char* in);

// As znqbDecodeLength, but reads nothing at or after end: returns 0 and
// leaves buffer alone when the prefix does not end before end.
int znqbDecodeLengthBounded(QelBuffer* buffer, const unsigned char* in, const unsigned char* end);

// True for the primitive types 32..40.
inline bool _znqbValidPrimitiveType(uint8_t type) {
    return type >= ZNQB_DATA_DT_UNKNOWN && type <= ZNQB_DATA_DT_BUFFER;
}

// The payload of buffer or container data as a plain buffer: past its own
// length prefix when the data is marked length-prefixed. Returns
// ZNQB_RET_SUCCESS, or ZNQB_RET_INVALID_VALUE when the prefix and what it
// announces differ from enc's length.
znqbRet znqbGetEncBufferPayload(QelBuffer* out, const znqbEncBuffer* enc);

// Handler of broken preconditions (the caller's programming errors): prints
// "Fatal Error: %s (file %s, line %d)\n" to stderr and aborts.
[[noreturn]] void znqbAssertFail(const char* expression, const char* file, unsigned line);

#endif  // DATA_IMPL_ZNQBITERATORS_H
