// The map container: keyed entries with an action, optional extra data, a
// key of one primitive type and (unless the map declares no entry data) a
// container of one declared type; optional summary data and count hint.
//
// Encoding: znqbEncodeMapInit; on ZNQB_RET_ENCODE_SUMMARY_DATA encode the
// summary container and call znqbEncodeMapSummaryDataComplete; entries, each
// one znqbEncodeMapEntry (data pre-encoded) or znqbEncodeMapEntryInit, the
// data container's own calls and znqbEncodeMapEntryComplete; then
// znqbEncodeMapComplete. After any failure only the Complete calls with
// success false are allowed; they roll the entry or the map back.
//
// Decoding: znqbDecodeMap; on ZNQB_RET_DECODE_SUMMARY_DATA the summary
// container may be decoded at the cursor; then znqbDecodeMapEntry until
// ZNQB_RET_END_OF_CONTAINER. Every read stays within the map's bytes.

#ifndef DATA_IMPL_ZNQBMAP_H
#define DATA_IMPL_ZNQBMAP_H

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbTypes.h"

// Opens a map and writes its header. maxSize: expected size of summary data
// encoded in place (0 = not known). Returns ZNQB_RET_CONTAINER_OPENED or
// ZNQB_RET_ENCODE_SUMMARY_DATA; -14, -15, -19, -22 on failure.
znqbRet znqbEncodeMapInit(znqbEncodeIterator* iter, const znqbMap* pMap, uint16_t maxSize);
znqbRet znqbEncodeMapSummaryDataComplete(znqbEncodeIterator* iter, bool success);
// One entry with its data pre-encoded in encData; the key is copied from
// encKey's encoded form (its inline bytes included).
znqbRet znqbEncodeMapEntry(znqbEncodeIterator* iter, const znqbMapEntry* pMapEntry);
// Starts an entry whose data follows; the key is encKey when it has data,
// else pKey encoded as the map's key type.
znqbRet znqbEncodeMapEntryInit(znqbEncodeIterator* iter, const znqbMapEntry* pMapEntry,
                               const void* pKey, uint16_t maxSize);
znqbRet znqbEncodeMapEntryComplete(znqbEncodeIterator* iter, bool success);
znqbRet znqbEncodeMapComplete(znqbEncodeIterator* iter, bool success);

// Returns ZNQB_RET_DECODE_ENTRIES, ZNQB_RET_DECODE_SUMMARY_DATA,
// ZNQB_RET_NO_DATA (no bytes; no level left open), -20 or -22.
znqbRet znqbDecodeMap(znqbDecodeIterator* iter, znqbMap* pMap);
// Returns ZNQB_RET_SUCCESS with the cursor on the entry's data,
// ZNQB_RET_END_OF_CONTAINER (level closed), -12 for a key type without a
// form, or -20.
znqbRet znqbDecodeMapEntry(znqbDecodeIterator* iter, znqbMapEntry* pMapEntry);

#endif  // DATA_IMPL_ZNQBMAP_H
