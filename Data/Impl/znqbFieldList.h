// The field list container: fields named by numeric field id. The list has
// no header; each entry is a field identifier code (FIC) and the field's
// data: one primitive in its tag-byte form, or a length prefix and bytes.
// Set id entries open blocks of set-defined data, which need a set
// definition database on the iterator (pSetDefDB).
//
// Encoding: znqbEncodeFieldListInit; fields, each one znqbEncodeField, one
// znqbEncodeFieldAsCode, or znqbEncodeFieldInit, the value's own encode
// calls and znqbEncodeFieldComplete; then znqbEncodeFieldListComplete.
// After a failure, znqbEncodeFieldComplete(false) drops the failed field and
// the list goes on; znqbEncodeFieldListComplete(false) discards the list.
// Decoding: znqbDecodeFieldList, then znqbDecodeField until
// ZNQB_RET_END_OF_CONTAINER. Decoded fields carry ZNQB_DATA_DT_UNKNOWN: the
// list does not carry types.

#ifndef DATA_IMPL_ZNQBFIELDLIST_H
#define DATA_IMPL_ZNQBFIELDLIST_H

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbTypes.h"

znqbRet znqbEncodeFieldListInit(znqbEncodeIterator* iter, znqbFieldList* pFieldList);
// One field: the value from pData (a record of the primitive dataType), else
// pre-encoded in encData. A type without a form gives
// ZNQB_RET_UNSUPPORTED_ENCODE_TYPE with nothing written and the list usable.
znqbRet znqbEncodeField(znqbEncodeIterator* iter, const znqbField* pField, const void* pData);
// One field holding primitive code `code` (0..30) of type 32..40; another
// type gives ZNQB_RET_TYPE_NOT_ALLOWED.
znqbRet znqbEncodeFieldAsCode(znqbEncodeIterator* iter, const znqbField* pField, znqbCode code);
// Writes the FIC; the value follows (a primitive encoder, or a container
// whose size is back-filled; maxSize chooses the size mark's width).
znqbRet znqbEncodeFieldInit(znqbEncodeIterator* iter, const znqbField* pField, uint16_t maxSize);
znqbRet znqbEncodeFieldComplete(znqbEncodeIterator* iter, bool success);
znqbRet znqbEncodeFieldListComplete(znqbEncodeIterator* iter, bool success);

// ZNQB_RET_DECODE_ENTRIES, -20 or -22.
znqbRet znqbDecodeFieldList(znqbDecodeIterator* iter, znqbFieldList* pFieldList);
// ZNQB_RET_SUCCESS with the cursor on the field's data (a nested container
// may be decoded there), ZNQB_RET_END_OF_CONTAINER (level closed),
// ZNQB_RET_TRANSFORM_BASE_NEEDED, or a failure; a failure leaves the next
// call to read the same entry again.
znqbRet znqbDecodeField(znqbDecodeIterator* iter, znqbField* pField);

#endif  // DATA_IMPL_ZNQBFIELDLIST_H
