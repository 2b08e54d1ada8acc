// Set-up of the codec's iterators over a field's byte buffer, shared by the
// field types whose values are encoded.

#ifndef FIELDTYPES_CODECITERATORS_H
#define FIELDTYPES_CODECITERATORS_H

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class CodecIterators {
public:
    // A zeroed, cleared encode iterator writing from buffer.data up to
    // buffer.data + buffer.length.
    static void start_encode(znqbEncodeIterator* iter, const QelBuffer& buffer);
    // A cleared decode iterator over buffer's bytes, which carry no length
    // prefix; nothing past them is read.
    static void start_decode(znqbDecodeIterator* iter, const QelBuffer& buffer);
    // The QelBuffer at a field's value address.
    static QelBuffer load(const unsigned char* address);
    // Same length and bytes.
    static bool same_bytes(const QelBuffer& a, const QelBuffer& b);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_CODECITERATORS_H
