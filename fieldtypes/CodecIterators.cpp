/*
 * Sets up the codec's encode and decode iterators over a field's QelBuffer, and gives the encoded
 * field types a byte-copy read of a value address and a byte comparison of two buffers.
 */
#include "fieldtypes/CodecIterators.h"

#include <cstring>

#include "Data/Impl/znqbIterators.h"

namespace QOR_NAMESPACE {

void CodecIterators::start_encode(znqbEncodeIterator* iter, const QelBuffer& buffer) {
    std::memset(iter, 0, sizeof *iter);
    znqbClearEncodeIterator(iter);
    znqbSetEncodeIteratorBuffer(iter, &buffer);
}

void CodecIterators::start_decode(znqbDecodeIterator* iter, const QelBuffer& buffer) {
    znqbClearDecodeIterator(iter);
    iter->_pBuffer = buffer;
    iter->_curBufPtr = buffer.data;
    iter->levelInfo[0]._endOfContainer = buffer.data + buffer.length;
}

QelBuffer CodecIterators::load(const unsigned char* address) {
    QelBuffer buffer;
    std::memcpy(&buffer, address, sizeof buffer);
    return buffer;
}

bool CodecIterators::same_bytes(const QelBuffer& a, const QelBuffer& b) {
    // For zero length, memcmp is skipped, so neither data pointer is read.
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

}  // namespace QOR_NAMESPACE
