// The vector container: indexed entries with an action, optional extra
// data, an index and (unless the vector declares no entry data) a container
// of one declared type; optional summary data and count hint. Calling order
// as for the map (znqbMap.h).

#ifndef DATA_IMPL_ZNQBVECTOR_H
#define DATA_IMPL_ZNQBVECTOR_H

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbTypes.h"

// Returns ZNQB_RET_CONTAINER_OPENED or ZNQB_RET_ENCODE_SUMMARY_DATA; -14
// (2 bytes of room are needed for the header), -15, -19, -22 on failure.
znqbRet znqbEncodeVectorInit(znqbEncodeIterator* iter, const znqbVector* pVector, uint16_t maxSize);
znqbRet znqbEncodeVectorSummaryDataComplete(znqbEncodeIterator* iter, bool success);
// An index above ZNQB_MAX_COUNT_HINT is refused with -15 before anything is
// written; the vector stays usable.
znqbRet znqbEncodeVectorEntry(znqbEncodeIterator* iter, const znqbVectorEntry* pVectorEntry);
znqbRet znqbEncodeVectorEntryInit(znqbEncodeIterator* iter, const znqbVectorEntry* pVectorEntry,
                                  uint16_t maxSize);
znqbRet znqbEncodeVectorEntryComplete(znqbEncodeIterator* iter, bool success);
znqbRet znqbEncodeVectorComplete(znqbEncodeIterator* iter, bool success);

znqbRet znqbDecodeVector(znqbDecodeIterator* iter, znqbVector* pVector);
znqbRet znqbDecodeVectorEntry(znqbDecodeIterator* iter, znqbVectorEntry* pVectorEntry);

#endif  // DATA_IMPL_ZNQBVECTOR_H
