// The element list container: named values, each with a data type and a
// value that is a primitive, a buffer, a nested container or nothing. The
// list has no header; its extent comes from what holds it.
//
// Encoding: znqbEncodeElementListInit; elements, each one znqbEncodeElement
// (value as a record or pre-encoded), one znqbEncodeElementAsCode, or
// znqbEncodeElementInit, the value's own encode calls and
// znqbEncodeElementComplete; then znqbEncodeElementListComplete.
// Decoding: znqbDecodeElementList, then znqbDecodeElement until
// ZNQB_RET_END_OF_CONTAINER; a container value may be decoded right after
// its element with the same iterator.

#ifndef DATA_IMPL_ZNQBELEMENTLIST_H
#define DATA_IMPL_ZNQBELEMENTLIST_H

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbTypes.h"

znqbRet znqbEncodeElementListInit(znqbEncodeIterator* iter, znqbElementList* pElementList);
// Writes name and type byte; the value follows (a primitive encoder, or a
// container for container types; nothing for type 0). A type without a form
// gives ZNQB_RET_UNSUPPORTED_ENCODE_TYPE.
znqbRet znqbEncodeElementInit(znqbEncodeIterator* iter, const znqbElement* pElement,
                              uint16_t maxSize);
znqbRet znqbEncodeElementComplete(znqbEncodeIterator* iter, bool success);
// One element: the value from pData (a record of the primitive dataType),
// else pre-encoded in encData, or none for type 0. A type without a form
// gives ZNQB_RET_UNSUPPORTED_ENCODE_TYPE with nothing written.
znqbRet znqbEncodeElement(znqbEncodeIterator* iter, const znqbElement* pElement, const void* pData);
// One element holding primitive code `code` (0..30) of type 32..40.
znqbRet znqbEncodeElementAsCode(znqbEncodeIterator* iter, const znqbElement* pElement,
                                znqbCode code);
znqbRet znqbEncodeElementListComplete(znqbEncodeIterator* iter, bool success);

// ZNQB_RET_DECODE_ENTRIES (also for an empty list), -20 or -22.
znqbRet znqbDecodeElementList(znqbDecodeIterator* iter, znqbElementList* pElementList);
// ZNQB_RET_SUCCESS with the cursor on the value's form, ZNQB_RET_END_OF_CONTAINER
// (level closed), or ZNQB_RET_INCOMPLETE_DATA when the element runs past the list.
znqbRet znqbDecodeElement(znqbDecodeIterator* iter, znqbElement* pElement);

#endif  // DATA_IMPL_ZNQBELEMENTLIST_H
