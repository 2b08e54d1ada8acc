#include "Data/Impl/znqbIterators.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Data/Impl/znqbUtils.h"

void znqbClearEncodeIterator(znqbEncodeIterator* iter) {
    ZNQB_ASSERT(iter != nullptr);
    iter->_pBuffer.length = 0;
    iter->_pBuffer.data = nullptr;
    iter->pSetDefDB = nullptr;
    iter->_encodingLevel = -1;
    iter->_setMarker = 0;
    for (znqbEncodeLevelInfo& level : iter->levelInfo) {
        level._setTransformCache.dataInfo = ZNQB_TRANSFORM_STORAGE_EMPTY;
        level._setTransformCache.owned = 0;
    }
}

void znqbClearBuffer(QelBuffer* buffer) {
    ZNQB_ASSERT(buffer != nullptr);
    buffer->length = 0;
    buffer->data = nullptr;
}

znqbRet znqbSetEncodeIteratorBuffer(znqbEncodeIterator* iter, const QelBuffer* buffer) {
    ZNQB_ASSERT(iter != nullptr && buffer != nullptr);
    iter->_pBuffer = *buffer;
    iter->_curBufPtr = buffer->data;
    iter->_endBufPtr = buffer->data == nullptr ? nullptr : buffer->data + buffer->length;
    return ZNQB_RET_SUCCESS;
}

uint32_t znqbGetEncodedLength(const znqbEncodeIterator* iter) {
    ZNQB_ASSERT(iter != nullptr);
    return static_cast<uint32_t>(iter->_curBufPtr - iter->_pBuffer.data);
}

void znqbClearDecodeIterator(znqbDecodeIterator* iter) {
    ZNQB_ASSERT(iter != nullptr);
    std::memset(static_cast<void*>(iter), 0, sizeof(*iter));
    iter->_decodingLevel = -1;
    for (znqbDecodeLevelInfo& level : iter->levelInfo) {
        level._setTransformCache.dataInfo = ZNQB_TRANSFORM_STORAGE_EMPTY;
    }
}

znqbRet znqbSetDecodeIteratorBuffer(znqbDecodeIterator* iter, const znqbEncBuffer* enc) {
    ZNQB_ASSERT(iter != nullptr && enc != nullptr);
    ZNQB_ASSERT(enc->_data != nullptr);
    ZNQB_ASSERT(enc->_hint == 0);
    uint32_t length = 0;
    int size = _znqbGetLengthPrefix(enc->_data, enc->length, &length);
    // A prefix announcing more than the data holds would let every later
    // read run past the caller's bytes.
    if (size == 0 || length > enc->length - static_cast<uint32_t>(size)) {
        iter->_pBuffer.length = 0;
        iter->_pBuffer.data = nullptr;
        iter->_curBufPtr = nullptr;
        iter->levelInfo[0]._endOfContainer = nullptr;
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    unsigned char* payload = length == 0 ? nullptr : enc->_data + size;
    iter->_pBuffer.length = length;
    iter->_pBuffer.data = payload;
    iter->_curBufPtr = payload;
    iter->levelInfo[0]._endOfContainer = payload == nullptr ? nullptr : payload + length;
    return ZNQB_RET_SUCCESS;
}

int znqbEncodeLength(unsigned char* out, const QelBuffer* buffer) {
    ZNQB_ASSERT(out != nullptr && buffer != nullptr);
    if (buffer->length > ZNQB_MAX_LENGTH) {
        return -1;
    }
    return static_cast<int>(_znqbPutLengthPrefix(out, buffer->length) - out);
}

int znqbDecodeLength(QelBuffer* buffer, const unsigned char* in) {
    ZNQB_ASSERT(buffer != nullptr && in != nullptr);
    uint32_t length = 0;
    int size = _znqbGetLengthPrefix(in, 3, &length);
    buffer->length = length;
    return size;
}

int znqbDecodeLengthBounded(QelBuffer* buffer, const unsigned char* in, const unsigned char* end) {
    ZNQB_ASSERT(buffer != nullptr);
    uint32_t length = 0;
    int size = _znqbGetLengthPrefix(in, _znqbLeft(in, end), &length);
    if (size != 0) {
        buffer->length = length;
    }
    return size;
}

znqbRet znqbGetEncBufferPayload(QelBuffer* out, const znqbEncBuffer* enc) {
    ZNQB_ASSERT(out != nullptr && enc != nullptr);
    out->data = enc->_data;
    if (enc->_data != nullptr && (enc->_lengthPrefixed & 1) != 0) {
        uint32_t length = 0;
        int size = _znqbGetLengthPrefix(enc->_data, enc->length, &length);
        if (size == 0 || static_cast<uint64_t>(size) + length != enc->length) {
            return ZNQB_RET_INVALID_VALUE;
        }
        out->data = enc->_data + size;
        out->length = length;
    } else {
        out->length = enc->length;
    }
    return ZNQB_RET_SUCCESS;
}

void znqbAssertFail(const char* expression, const char* file, unsigned line) {
    std::fprintf(stderr, "Fatal Error: %s (file %s, line %d)\n", expression, file,
                 static_cast<int>(line));
    std::fflush(stderr);
    std::abort();
}
