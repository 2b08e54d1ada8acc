// Internal operations of the field list: FIC and code forms, and the set
// blocks (set-defined data) that the field-list operations hand over to.

#ifndef DATA_IMPL_ZNQBINTFIELDLIST_H
#define DATA_IMPL_ZNQBINTFIELDLIST_H

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbTypes.h"

// Writes a field id FIC (2 bytes up to 8191, else 3) with the data class
// flag; ZNQB_RET_BUFFER_TOO_SMALL (nothing written) without room.
znqbRet _znqbWriteFieldFic(znqbEncodeIterator* iter, int16_t fieldId, bool lengthPrefixed);

// Writes primitive code `code` in the plain form of `type`: one byte, or
// 0x80 0x01 code for a nonzero BUFFER code; a nonzero code for a type
// without a primitive or buffer form gives ZNQB_RET_INVALID_VALUE.
znqbRet _znqbWriteCodeForm(znqbEncodeIterator* iter, uint8_t type, znqbCode code);

// A set id field, or any field while a set block is open.
znqbRet _znqbEncodeSetField(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                            const znqbField* field, const void* pData);
znqbRet _znqbEncodeSetFieldAsCode(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                  const znqbField* field, znqbCode code);
znqbRet _znqbEncodeSetFieldInit(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                const znqbField* field, uint16_t maxSize);
// True when the level's field Complete belongs to a set block.
bool _znqbInSetBlock(const znqbEncodeLevelInfo* level);
znqbRet _znqbCompleteSetField(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success);
// Ends the open set block (remaining slots skipped) before the list closes.
znqbRet _znqbEndSetBlock(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool closing);

// Decodes at a set id FIC (lead byte below 0x80 or from 0xE0), or the next
// field of an open set block.
znqbRet _znqbDecodeSetField(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, znqbField* field);

#endif  // DATA_IMPL_ZNQBINTFIELDLIST_H
