/*
 * Encodes and decodes set blocks inside a field list. A set id entry opens a block whose fields
 * follow the rows of a set definition, looked up by id in the iterator's database. Rows sharing a
 * field id form a slot; each used row appends its bits to a bitmap and names the next slot, and
 * absent rows leave a field out. Encoding walks slots as fields arrive and writes the bitmap in
 * one of three layouts when the block ends; decoding reads the bitmap back to pick each row.
 * Transforms with a base use a per-level cache that may own heap memory, freed by clearBase.
 */
#include <cstdlib>
#include <cstring>

#include "Data/Impl/znqbBitmap.h"
#include "Data/Impl/znqbDataTypeTable.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIntContainers.h"
#include "Data/Impl/znqbIntFieldList.h"
#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbIntSetPrimitives.h"
#include "Data/Impl/znqbIntTransforms.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbUtils.h"

namespace {

// kSizeMarked: a size mark after the FIC and the bitmap at the block's end. kCompact: one bitmap
// byte right after the FIC. kBare: neither a bitmap nor a size.
enum Layout { kSizeMarked, kCompact, kBare };

// The definition of a set id, or null: no database, an id outside its table,
// no definition, a definition without rows, or one whose bitmap could not
// fit its 25 bytes.
const znqbSetDef* findDef(const znqbSetDefDB* db, int16_t setId) {
    // The set id is also the table index, so negative ids and ids past numSetDefs have no
    // definition.
    if (db == nullptr || setId < 0 || setId >= db->numSetDefs || db->setDefs == nullptr) {
        return nullptr;
    }
    const znqbSetDef* def = db->setDefs[setId];
    if (def == nullptr || def->numEncodings == 0 || def->setEncodings == nullptr ||
        def->bitmapBits > ZNQB_SET_MAX_BITMAP_BITS) {
        return nullptr;
    }
    return def;
}

Layout layoutOf(const znqbSetDef* def) {
    // Layouts 0 and 1, or a bitmap of eight bits or more, are size-marked. Otherwise 1..7 bits fit
    // the compact byte and 0 bits is bare: layout 2 with 5 bits is compact, and with 0 bits is
    // bare.
    if (def->setDataLayout <= 1 || def->bitmapBits >= 8) {
        return kSizeMarked;
    }
    return def->bitmapBits == 0 ? kBare : kCompact;
}

const znqbSetEncoding& rowAt(const znqbSetDef* def, unsigned index) {
    ZNQB_ASSERT(index < def->numEncodings);
    return def->setEncodings[index];
}

// Returns in 0..ZNQB_CODE_MAX_PRIMITIVE_CODE are taken as a primitive code handed back by a
// transform or decoder.
bool isCode(znqbRet ret) {
    return ret >= 0 && ret <= ZNQB_CODE_MAX_PRIMITIVE_CODE;
}

// Failures that rule out only the current row; encodeInSlot then tries the slot's next row.
bool movesOn(znqbRet ret) {
    return ret == ZNQB_RET_SET_VALUE_MISMATCH || ret == ZNQB_RET_TRANSFORM_MISMATCH ||
           ret == ZNQB_RET_SET_LENGTH_EXCEEDED;
}

// ---- the transform base of a level

void clearBase(znqbTransformCache* cache) {
    // Only an owned base holds heap bytes: an encoded base frees its _data, and an unencoded
    // buffer frees its data pointer. Fixed-size values and codes own nothing.
    if (cache->dataInfo != ZNQB_TRANSFORM_STORAGE_EMPTY && cache->owned != 0) {
        void* owned = nullptr;
        if (cache->dataInfo == ZNQB_TRANSFORM_STORAGE_ENCODED) {
            owned = reinterpret_cast<znqbEncBuffer*>(cache->data)->_data;
        } else if (cache->dataInfo == ZNQB_TRANSFORM_STORAGE_UNENCODED) {
            owned = reinterpret_cast<QelBuffer*>(cache->data)->data;
        }
        std::free(owned);
    }
    // The cache is marked empty in every case, so clearing it again frees nothing.
    cache->dataInfo = ZNQB_TRANSFORM_STORAGE_EMPTY;
    cache->owned = 0;
}

unsigned char* copyBytes(const unsigned char* from, size_t length) {
    // At least one byte is allocated, so an empty buffer still gets a non-null block the cache can
    // own and free.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    ZNQB_ASSERT(copy != nullptr);
    if (length != 0) {
        std::memcpy(copy, from, length);
    }
    return copy;
}

// A value record of `type` as the new base (FLOAT values are not kept).
void storeValue(znqbTransformCache* cache, uint8_t type, const void* value, int16_t fieldId) {
    // Byte sizes of the fixed value records copied into cache->data. Buffers have their bytes
    // copied to the heap and owned. Other types, FLOAT among them, leave the cache as it was; both
    // callers clear it first, so it stays empty.
    size_t size;
    switch (type) {
        case ZNQB_DATA_DT_INTEGER:
        case ZNQB_DATA_DT_UNSIGNED_INTEGER:
        case ZNQB_DATA_DT_DATE:
            size = 8;
            break;
        case ZNQB_DATA_DT_REAL:
        case ZNQB_DATA_DT_TIME:
            size = 16;
            break;
        case ZNQB_DATA_DT_DATETIME:
            size = 24;
            break;
        case ZNQB_DATA_DT_BUFFER: {
            const QelBuffer* buffer = static_cast<const QelBuffer*>(value);
            QelBuffer copy = {buffer->length, copyBytes(buffer->data, buffer->length)};
            std::memcpy(cache->data, &copy, sizeof(copy));
            cache->owned = 1;
            cache->dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
            cache->fieldId = fieldId;
            return;
        }
        default:
            return;
    }
    std::memcpy(cache->data, value, size);
    cache->owned = 0;
    cache->dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
    cache->fieldId = fieldId;
}

// An encoding as the new base: short ones inline, longer ones copied.
void storeEncoded(znqbTransformCache* cache, const znqbEncBuffer* enc, int16_t fieldId) {
    znqbEncBuffer copy = {};
    copy.length = enc->length;
    // An encoding that fits _pad is kept inline, with _hint set to its length and nothing owned. A
    // longer one is copied to the heap and owned.
    if (enc->length <= sizeof(copy._pad)) {
        _znqbPutLogical(copy._pad, enc);
        copy._hint = static_cast<uint8_t>(enc->length);
        cache->owned = 0;
    } else {
        unsigned char* bytes = static_cast<unsigned char*>(std::malloc(enc->length));
        ZNQB_ASSERT(bytes != nullptr);
        _znqbPutLogical(bytes, enc);
        copy._data = bytes;
        cache->owned = 1;
    }
    copy._lengthPrefixed = enc->_lengthPrefixed;
    std::memcpy(cache->data, &copy, sizeof(copy));
    cache->dataInfo = ZNQB_TRANSFORM_STORAGE_ENCODED;
    cache->fieldId = fieldId;
}

void storeCode(znqbTransformCache* cache, znqbCode code, int16_t fieldId) {
    cache->data[0] = code;
    cache->owned = 0;
    cache->dataInfo = ZNQB_TRANSFORM_STORAGE_CODE;
    cache->fieldId = fieldId;
}

// The cached base, as the transform slots take it.
const void* baseOf(const znqbTransformCache* cache) {
    return cache->data;
}

// The code an encoded base holds, or -1.
int codeOfBase(const znqbTransformCache* cache) {
    // A code base keeps its code in data[0]. An encoded base counts only when it is one byte no
    // larger than the highest primitive code, read from _pad when inline (_hint nonzero) or else
    // from _data.
    if (cache->dataInfo == ZNQB_TRANSFORM_STORAGE_CODE) {
        return cache->data[0];
    }
    if (cache->dataInfo == ZNQB_TRANSFORM_STORAGE_ENCODED) {
        const znqbEncBuffer* enc = reinterpret_cast<const znqbEncBuffer*>(cache->data);
        if (enc->length == 1) {
            unsigned char b = enc->_hint != 0 ? enc->_pad[0] : enc->_data[0];
            return b <= ZNQB_CODE_MAX_PRIMITIVE_CODE ? b : -1;
        }
    }
    return -1;
}

// ---- encoding

// A failure inside a set block: the block is dropped back to its FIC.
znqbRet failBlock(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, znqbRet ret) {
    // _entryStartPos still holds where startBlock began, before the set id's FIC, so the whole
    // block is cut away, its marks cleared and its base freed.
    iter->_curBufPtr = level->_entryStartPos;
    level->_internalMark = {0, nullptr};
    level->_internalSetIDMark = {0, nullptr};
    clearBase(&level->_setTransformCache);
    return _znqbFailLevel(level, ret);
}

// Writes out the bitmap (or clears the FIC's bitmap flag) and closes the block.
znqbRet endBlock(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbSetDef* def) {
    if (def->markIterator != 0) {
        iter->_setMarker = 1;
    }
    size_t bytes = _znqbBitmapBytes(level);
    bool any = _znqbBitmapAnySet(level, bytes);
    Layout layout = layoutOf(def);
    // With no bit set, the bitmap flag in the set id FIC is cleared: bit 6 for the one-byte form
    // (lead below 0x80), bit 3 for the longer forms. A lead of 0x45 becomes 0x05.
    if (!any) {
        unsigned char* fic = level->_setIDPtr;
        *fic &= static_cast<unsigned char>(*fic < 0x80 ? ~0x40 : ~0x08);
    }
    // Size-marked: the bitmap bytes go after the values, then the size mark reserved after the FIC
    // is filled up to the cursor.
    if (layout == kSizeMarked) {
        if (any) {
            if (_znqbRoom(iter) < bytes) {
                return ZNQB_RET_BUFFER_TOO_SMALL;
            }
            _znqbBitmapWriteOut(iter->_curBufPtr, level, bytes);
            iter->_curBufPtr += bytes;
        }
        if (_znqbFillSizeMark(&level->_internalSetIDMark, iter->_curBufPtr) != ZNQB_RET_SUCCESS) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
    } else if (any) {
        // The compact layout has one byte for its bitmap, the bare one none.
        if (layout == kBare || bytes > 1) {
            return ZNQB_RET_BUFFER_TOO_SMALL;
        }
        // sizePtr points at the zeroed placeholder byte that startBlock left after the FIC.
        _znqbBitmapWriteOut(level->_internalSetIDMark.sizePtr, level, 1);
    }
    // The slot is reset to none and the level returns to plain-field state, so the fields that
    // follow are FIC-coded again.
    level->_internalSetIDMark = {0, nullptr};
    level->_curRow = ZNQB_SET_ROW_NONE;
    level->_encodingState = ZNQB_EIS_FID_DATA;
    return ZNQB_RET_SUCCESS;
}

// Moves to the next slot; -1 ends the block.
znqbRet advance(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbSetDef* def,
                int16_t nextRow) {
    if (nextRow < 0) {
        return endBlock(iter, level, def);
    }
    level->_curRow = static_cast<uint16_t>(nextRow);
    return ZNQB_RET_SUCCESS;
}

// Leaves the current slot out through its absent row.
znqbRet skipSlot(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbSetDef* def) {
    const znqbSetEncoding& row = rowAt(def, level->_curRow);
    // A slot without an absent row cannot be left out and gives ZNQB_RET_SET_FIELD_MISSING.
    if (row.absentRow == ZNQB_SET_ROW_NONE) {
        return ZNQB_RET_SET_FIELD_MISSING;
    }
    const znqbSetEncoding& absent = rowAt(def, row.absentRow);
    ZNQB_ASSERT(absent.encodingTypeEnum == ZNQB_SET_NONE &&
                absent.transformTypeEnum == ZNQB_SET_TRANSFORM_NONE);
    // A left-out field still costs the absent row's bits, which the decoder matches to know the
    // slot was skipped.
    znqbRet ret = _znqbBitmapAppend(level, absent.bitValue, absent.bitCount);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    if ((absent.setDataMasks & ZNQB_SET_DEF_CLEAR_TRANSFORM_DATA) != 0) {
        clearBase(&level->_setTransformCache);
    }
    return advance(iter, level, def, absent.nextRow);
}

// Skips every remaining slot and ends the block.
znqbRet closeBlock(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level) {
    const znqbSetDef* def = findDef(iter->pSetDefDB, level->_setId);
    if (def == nullptr) {
        return ZNQB_RET_NO_SET_DEFINITION;
    }
    // Once a next row is -1, endBlock returns the state to plain fields and the loop stops; a slot
    // that cannot be skipped stops it with an error.
    while (level->_encodingState == ZNQB_EIS_SET_DATA) {
        znqbRet ret = skipSlot(iter, level, def);
        if (ret != ZNQB_RET_SUCCESS) {
            return ret;
        }
    }
    return ZNQB_RET_SUCCESS;
}

// Finds the slot for a field id, leaving out slots before it. Returns the
// definition, or null with *ret set: a failure, or ZNQB_RET_SUCCESS when
// the block ended and the field is a plain one.
const znqbSetDef* matchSlot(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, int16_t fieldId,
                            znqbRet* ret) {
    const znqbSetDef* def = findDef(iter->pSetDefDB, level->_setId);
    if (def == nullptr) {
        *ret = failBlock(iter, level, ZNQB_RET_NO_SET_DEFINITION);
        return nullptr;
    }
    // Slots with another field id are left out in order until the field's slot comes up. If the
    // block ends first, the field is not in the set and the caller writes it as a plain field
    // after the block.
    while (level->_encodingState == ZNQB_EIS_SET_DATA) {
        if (rowAt(def, level->_curRow).fieldId == fieldId) {
            return def;
        }
        znqbRet skipped = skipSlot(iter, level, def);
        if (skipped != ZNQB_RET_SUCCESS) {
            *ret = failBlock(iter, level, skipped);
            return nullptr;
        }
    }
    *ret = ZNQB_RET_SUCCESS;
    return nullptr;
}

znqbRet startBlock(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbField* field) {
    // Recorded before anything is written, so failBlock can later cut back to before the set id's
    // FIC.
    level->_entryStartPos = iter->_curBufPtr;
    if (iter->pSetDefDB == nullptr) {
        return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
    }
    const znqbSetDef* def = findDef(iter->pSetDefDB, field->fieldId);
    const znqbEncBuffer& pre = field->encData;
    // A nonempty, heap-held encData is a whole block supplied by the caller. Its fields are
    // counted from the definition, and no slots are walked.
    if (pre.length != 0 && pre._data != nullptr) {
        // A whole block pre-encoded: copied as it stands.
        ZNQB_ASSERT(pre._hint == 0);
        if (def == nullptr) {
            return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
        }
        if (_znqbRoom(iter) < pre.length) {
            return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
        }
        std::memcpy(iter->_curBufPtr, pre._data, pre.length);
        iter->_curBufPtr += pre.length;
        level->_entryCount = static_cast<uint16_t>(level->_entryCount + def->numFields);
        return ZNQB_RET_SUCCESS;
    }
    uint16_t id = static_cast<uint16_t>(field->fieldId);
    // Set id FICs: ids 0..63 take one byte, 0x40|id, with bit 6 as the bitmap flag. Ids up to 2047
    // take two bytes, 0xE8 | the high three bits, then the low byte. Others take 0xF8 and two
    // big-endian bytes. Id 5 is 0x45 and id 300 is 0xE9 0x2C. These leads avoid 0x80..0xDF, which
    // plain fields use.
    size_t ficSize = id <= 63 ? 1 : (id <= 2047 ? 2 : 3);
    if (_znqbRoom(iter) < ficSize) {
        return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
    }
    unsigned char* p = iter->_curBufPtr;
    if (ficSize == 1) {
        p[0] = static_cast<unsigned char>(0x40 | id);
    } else if (ficSize == 2) {
        p[0] = static_cast<unsigned char>(0xE8 | (id >> 8));
        p[1] = static_cast<unsigned char>(id);
    } else {
        p[0] = 0xF8;
        p[1] = static_cast<unsigned char>(id >> 8);
        p[2] = static_cast<unsigned char>(id);
    }
    // The FIC's position is kept so that endBlock can clear its bitmap flag.
    level->_setIDPtr = p;
    _znqbBitmapStart(level);
    if (def == nullptr) {
        return _znqbFailLevel(level, ZNQB_RET_NO_SET_DEFINITION);
    }
    p += ficSize;
    level->_internalSetIDMark = {0, nullptr};
    switch (layoutOf(def)) {
        case kSizeMarked:
            // ficSize is counted again because the iterator's cursor has not yet moved past the
            // FIC that p already skips.
            if (_znqbRoom(iter) < ficSize + 3) {
                return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
            }
            p = _znqbReserveSizeMark(
                &level->_internalSetIDMark,
                def->maxEncodedSize > ZNQB_MAX_LENGTH ? 0 : def->maxEncodedSize, p);
            break;
        case kCompact:
            if (_znqbRoom(iter) < ficSize + 1) {
                return _znqbFailLevel(level, ZNQB_RET_BUFFER_TOO_SMALL);
            }
            *p = 0x00;
            // The compact layout reserves one zeroed bitmap byte and records it in the set-id
            // mark, where endBlock writes the bitmap.
            level->_internalSetIDMark = {1, p};
            ++p;
            break;
        case kBare:
            break;
    }
    iter->_curBufPtr = p;
    level->_encodingState = ZNQB_EIS_SET_DATA;
    level->_setId = field->fieldId;
    level->_curRow = 0;
    // The block counts as one list entry, and each field encoded in it adds one more.
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

// What a used row adds to the block besides its data.
struct RowUse {
    bool bitValue = false;  // the value's bits follow the row's bits
    uint64_t bits = 0;
    bool optCount = false;  // a 3-bit byte count follows
    unsigned count = 0;
};

// Copies a pre-encoded value in the row's pre-encoded form.
znqbRet copyPreEncoded(znqbEncodeIterator* iter, const znqbSetEncoderEntry* entry,
                       const znqbEncBuffer* enc, RowUse* use) {
    // Without-lead-byte form: the value goes out with no length byte, and the bitmap gets a 3-bit
    // count of length minus one (0 for one byte), so a 4-byte encoding records 3. A 10-byte
    // encoding led by 0x1F is written as 0x1F and its eight bytes from offset 2, with count 0.
    // Longer encodings exceed the row and let the next row be tried.
    if (entry->preEncodedForm == ZNQB_LENGTH_CLASS_WITHOUT_LEAD_BYTE) {
        use->optCount = true;
        unsigned char lead = enc->_hint != 0 ? enc->_pad[0] : enc->_data[0];
        if (enc->length == 10 && lead == 0x1F) {
            // The escape form: 0x1F and its 8 value bytes.
            if (_znqbRoom(iter) < 9) {
                return ZNQB_RET_BUFFER_TOO_SMALL;
            }
            unsigned char bytes[10];
            _znqbPutLogical(bytes, enc);
            iter->_curBufPtr[0] = 0x1F;
            std::memcpy(iter->_curBufPtr + 1, bytes + 2, 8);
            iter->_curBufPtr += 9;
            use->count = 0;
            return ZNQB_RET_SUCCESS;
        }
        if (enc->length > 8) {
            return ZNQB_RET_SET_LENGTH_EXCEEDED;
        }
        use->count = enc->length == 1 ? 0 : enc->length - 1;
    }
    return znqbPreEncodedTable[entry->preEncodedForm].copy(iter, enc);
}

// Writes a code in the row's form; OPT rows count it as 0 bytes.
znqbRet encodeCode(znqbEncodeIterator* iter, const znqbSetEncoding& row, znqbCode code,
                   RowUse* use) {
    // OPT rows mark a zero byte count for a code, whatever the encoder returns; the count is used
    // only if the row succeeds.
    znqbRet ret = _znqbEncodeSetCode(iter, &row, code);
    if (row.encodingTypeEnum == ZNQB_SET_OPT_INTEGER ||
        row.encodingTypeEnum == ZNQB_SET_OPT_UNSIGNED_INTEGER) {
        use->optCount = true;
        use->count = 0;
    }
    return ret;
}

// Encodes a field with one row of its slot: transform, then set encoding.
znqbRet tryRow(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbSetEncoding& row,
               const znqbField* field, const void* pData, RowUse* use) {
    const znqbSetEncoderEntry* entry = _znqbSetEncoderRow(row.encodingTypeEnum);
    if (entry == nullptr) {
        return ZNQB_RET_UNSUPPORTED_ENCODE_TYPE;
    }
    // enc is the field's pre-encoded value, used only without pData and when the type is not
    // no-data. current is whichever of the two inputs the transform takes.
    const znqbEncBuffer* enc =
        pData == nullptr && field->dataType != ZNQB_DATA_DT_NO_DATA ? &field->encData : nullptr;
    const void* current = pData != nullptr ? pData : static_cast<const void*>(enc);
    alignas(8) unsigned char area[40];
    const void* value = pData;
    uint8_t transform = row.transformTypeEnum;
    if (transform != ZNQB_SET_TRANSFORM_NONE) {
        if (current == nullptr) {
            return ZNQB_RET_SET_VALUE_MISMATCH;
        }
        const znqbSetTransformRow* t = _znqbSetTransformRow(transform);
        znqbRet ret;
        // Scale transforms need no base; the low byte of transformParam is their format.
        if (_znqbIsScaleTransform(transform)) {
            uint8_t format = static_cast<uint8_t>(row.transformParam & 0xFF);
            ret = (pData != nullptr ? t->encodeDataData : t->encodeDataEncoded)(&format, current,
                                                                                area);
        } else {
            const znqbTransformCache& cache = level->_setTransformCache;
            // Base transforms need a cached base that came from the field named by transformParam;
            // otherwise this row cannot be used.
            if (cache.dataInfo == ZNQB_TRANSFORM_STORAGE_EMPTY ||
                cache.fieldId != row.transformParam) {
                return ZNQB_RET_TRANSFORM_MISMATCH;
            }
            bool substitute = _znqbIsSubstituteTransform(transform);
            if (cache.dataInfo == ZNQB_TRANSFORM_STORAGE_CODE) {
                // A code base: DELTA carries the value unchanged; SUBSTITUTE
                // matches only the same code.
                if (!substitute) {
                    ret = ZNQB_RET_SUCCESS;
                    transform = ZNQB_SET_TRANSFORM_NONE;
                } else {
                    int code = codeOfBase(&cache);
                    bool same = enc != nullptr && enc->length == 1 &&
                                (enc->_hint != 0 ? enc->_pad[0] : enc->_data[0]) == code;
                    return same ? ZNQB_RET_SUCCESS : ZNQB_RET_TRANSFORM_MISMATCH;
                }
            } else {
                bool encodedBase = cache.dataInfo == ZNQB_TRANSFORM_STORAGE_ENCODED;
                znqbTransformEncodeFunc slot =
                    encodedBase
                        ? (pData != nullptr ? t->encodeEncodedData : t->encodeEncodedEncoded)
                        : (pData != nullptr ? t->encodeDataData : t->encodeDataEncoded);
                ret = slot(baseOf(&cache), current, area);
            }
            if (ret == ZNQB_RET_SUCCESS && substitute) {
                return ZNQB_RET_SUCCESS;  // equal to the base: nothing is written
            }
        }
        // A transform may reduce the value to a primitive code, which is then written in the row's
        // code form.
        if (isCode(ret)) {
            return encodeCode(iter, row, static_cast<znqbCode>(ret), use);
        }
        if (ret != ZNQB_RET_SUCCESS) {
            return ret;
        }
        // After a DELTA against a code base, the transform is NONE, so value stays pData, or stays
        // null for pre-encoded input, which is handled below.
        if (transform != ZNQB_SET_TRANSFORM_NONE) {
            value = area;
        }
    }
    // Pre-encoded input is copied as it stands when the encoder has a pre-encoded form; otherwise
    // it is decoded into area as a record of the row's type. A type the decoder refuses counts as
    // a mismatch, so the next row is tried.
    if (value == nullptr && enc != nullptr) {
        if (entry->preEncodedForm >= 0) {
            return copyPreEncoded(iter, entry, enc, use);
        }
        std::memset(area, 0, sizeof(area));
        znqbRet ret = znqbDecodePrimitive(enc, row.dataType, area);
        if (isCode(ret)) {
            return encodeCode(iter, row, static_cast<znqbCode>(ret), use);
        }
        if (ret != ZNQB_RET_SUCCESS) {
            return ret == ZNQB_RET_UNSUPPORTED_DECODE_TYPE ? ZNQB_RET_SET_VALUE_MISMATCH : ret;
        }
        value = area;
    }
    uint8_t encoding = row.encodingTypeEnum;
    if (value == nullptr) {
        // No value at all: only an encoding that writes nothing takes it.
        return encoding == ZNQB_SET_NONE ? ZNQB_RET_SUCCESS : ZNQB_RET_SET_VALUE_MISMATCH;
    }
    if (encoding == ZNQB_SET_PRIMITIVE_CODE || encoding == ZNQB_SET_ACTUAL_PRIMITIVE_CODE) {
        return ZNQB_RET_SET_VALUE_MISMATCH;  // these take codes only
    }
    unsigned char* start = iter->_curBufPtr;
    znqbRet ret = entry->encode(iter, &row, value);
    if (ret != ZNQB_RET_SUCCESS) {
        return ret;
    }
    if (encoding == ZNQB_SET_BIT_VALUE) {
        use->bitValue = true;
        // BIT_VALUE rows carry the value itself in the bitmap: useRow appends setDefEncHint.bits
        // bits of the record's first eight bytes, read as an integer.
        use->bits = static_cast<uint64_t>(*static_cast<const int64_t*>(value));
    } else if (encoding == ZNQB_SET_OPT_INTEGER || encoding == ZNQB_SET_OPT_UNSIGNED_INTEGER) {
        size_t written = static_cast<size_t>(iter->_curBufPtr - start);
        use->optCount = true;
        // OPT encodings record their byte count in 3 bits: 3 bytes written gives 3, and anything
        // over 7 records 0.
        use->count = written <= 7 ? static_cast<unsigned>(written) : 0;
    }
    return ZNQB_RET_SUCCESS;
}

// Appends the bits of a used row and applies its base flags.
znqbRet useRow(znqbEncodeLevelInfo* level, const znqbSetEncoding& row, const RowUse& use) {
    // Bitmap order: the row's own bits, then any bit value, then any 3-bit count. The base is
    // cleared even when an append fails.
    znqbRet ret = _znqbBitmapAppend(level, row.bitValue, row.bitCount);
    if (ret == ZNQB_RET_SUCCESS && use.bitValue) {
        ret = _znqbBitmapAppend(level, use.bits, row.setDefEncHint.bits);
    }
    if (ret == ZNQB_RET_SUCCESS && use.optCount) {
        ret = _znqbBitmapAppend(level, use.count, 3);
    }
    if ((row.setDataMasks & ZNQB_SET_DEF_CLEAR_TRANSFORM_DATA) != 0) {
        clearBase(&level->_setTransformCache);
    }
    return ret;
}

// The rows of the current slot, tried in order.
znqbRet encodeInSlot(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, const znqbSetDef* def,
                     const znqbField* field, const void* pData, const znqbCode* code) {
    // A slot is the run of consecutive rows from _curRow that share a field id. Absent rows are
    // passed over; the rest are tried in order until one takes the field.
    unsigned first = level->_curRow;
    int32_t fieldId = rowAt(def, first).fieldId;
    for (unsigned i = first; i < def->numEncodings && def->setEncodings[i].fieldId == fieldId;
         ++i) {
        const znqbSetEncoding& row = def->setEncodings[i];
        if ((row.setDataMasks & ZNQB_SET_DEF_ABSENT) != 0) {
            continue;
        }
        unsigned char* rowStart = iter->_curBufPtr;
        RowUse use;
        znqbRet ret;
        if (code != nullptr) {
            // With a code, a SUBSTITUTE row matches only when the base is the same code, taken
            // from the row's base field, and the encoding can carry a code or writes nothing; then
            // nothing is written.
            if (_znqbIsSubstituteTransform(row.transformTypeEnum)) {
                const znqbTransformCache& cache = level->_setTransformCache;
                const znqbSetEncoderEntry* entry = _znqbSetEncoderRow(row.encodingTypeEnum);
                bool sameCode = cache.fieldId == row.transformParam && codeOfBase(&cache) == *code;
                bool carries = entry != nullptr &&
                               (entry->carriesCode != 0 || row.encodingTypeEnum == ZNQB_SET_NONE);
                ret = sameCode && carries ? ZNQB_RET_SUCCESS : ZNQB_RET_SET_VALUE_MISMATCH;
            } else {
                ret = encodeCode(iter, row, *code, &use);
            }
            // Errors other than a row mismatch or an over-long value end the whole block.
            if (ret != ZNQB_RET_SUCCESS && ret != ZNQB_RET_SET_VALUE_MISMATCH &&
                ret != ZNQB_RET_SET_LENGTH_EXCEEDED) {
                return failBlock(iter, level, ret);
            }
        } else {
            ret = tryRow(iter, level, row, field, pData, &use);
            if (ret != ZNQB_RET_SUCCESS && !movesOn(ret)) {
                return failBlock(iter, level, ret);
            }
        }
        if (ret != ZNQB_RET_SUCCESS) {
            // Whatever the rejected row wrote is undone by moving the cursor back before the next
            // row is tried.
            iter->_curBufPtr = rowStart;
            continue;
        }
        ret = useRow(level, row, use);
        if (ret != ZNQB_RET_SUCCESS) {
            return failBlock(iter, level, ret);
        }
        if ((row.setDataMasks & ZNQB_SET_DEF_STORE_TRANSFORM_DATA) != 0) {
            // The field's own value, not what was transmitted, is the base.
            znqbTransformCache* cache = &level->_setTransformCache;
            clearBase(cache);
            int16_t baseId = static_cast<int16_t>(row.fieldId);
            if (code != nullptr) {
                storeCode(cache, *code, baseId);
            } else if (pData != nullptr) {
                storeValue(cache, row.dataType, pData, baseId);
            } else if (field->dataType != ZNQB_DATA_DT_NO_DATA) {
                storeEncoded(cache, &field->encData, baseId);
            }
        }
        // Advancing to -1 writes the bitmap and closes the block; a failure there drops the block.
        ret = advance(iter, level, def, row.nextRow);
        if (ret != ZNQB_RET_SUCCESS) {
            return failBlock(iter, level, ret);
        }
        ++level->_entryCount;
        return ZNQB_RET_SUCCESS;
    }
    // No row of the slot took the field.
    return failBlock(iter, level, ZNQB_RET_SET_NO_ENCODING);
}

// ---- decoding

void closeDecodeBlock(znqbDecodeLevelInfo* level) {
    // A null bitmap reader marks the level as outside any set block; znqbDecodeField tests it.
    level->_bitmapReader = {nullptr, 0};
    level->_bitmapLength = 0;
    level->_setId = 0;
}

znqbRet openDecodeBlock(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, znqbField* field) {
    unsigned char* p = level->_endOfPayload;
    unsigned char* end = level->_endOfContainer;
    size_t avail = _znqbLeft(p, end);
    unsigned char lead = p[0];
    // FIC size from the lead: below 0x80 is one byte, 0xE0..0xEF two, 0xF0 and up three. The
    // bitmap flag sits in bit 6 or bit 3, as endBlock leaves it.
    size_t ficSize = lead < 0x80 ? 1 : (lead < 0xF0 ? 2 : 3);
    if (avail < ficSize) {
        return ZNQB_RET_INCOMPLETE_DATA;
    }
    bool flag;
    int16_t setId;
    if (ficSize == 1) {
        flag = (lead & 0x40) != 0;
        setId = static_cast<int16_t>(lead & 0x3F);
    } else if (ficSize == 2) {
        flag = (lead & 0x08) != 0;
        // For example, 0xE9 0x2C gives set id 300.
        setId = static_cast<int16_t>(((lead & 0x07) << 8) | p[1]);
    } else {
        flag = (lead & 0x08) != 0;
        setId = static_cast<int16_t>(_znqbGetBE(p + 1, 2));
    }
    field->fieldId = setId;
    field->dataType = ZNQB_DATA_SET_ID;
    const znqbSetDef* def = findDef(iter->pSetDefDB, setId);
    // Without a definition, the cursor stays on the FIC and the level does not move on.
    if (def == nullptr) {
        iter->_curBufPtr = p;
        return ZNQB_RET_NO_SET_DEFINITION;
    }
    unsigned char* q = p + ficSize;
    unsigned char* valuesStart;
    unsigned char* valuesEnd;
    unsigned char* blockEnd;
    unsigned char* bitmap;
    unsigned char* bitmapEnd;
    switch (layoutOf(def)) {
        case kSizeMarked: {
            uint32_t length = 0;
            // The prefix gives the length of the values and bitmap together. With the flag clear
            // there is no bitmap, and the bitmap range is empty at the block's end.
            int size = _znqbGetLengthPrefix(q, _znqbLeft(q, end), &length);
            if (size == 0) {
                return ZNQB_RET_INVALID_VALUE;
            }
            valuesStart = q + size;
            if (_znqbLeft(valuesStart, end) < length) {
                return ZNQB_RET_INCOMPLETE_DATA;
            }
            blockEnd = valuesStart + length;
            valuesEnd = blockEnd;
            if (flag) {
                // Walk back over the marked bytes to the bitmap's first byte.
                unsigned char* b = blockEnd;
                while (b > valuesStart && (b[-1] & 0x80) != 0) {
                    --b;
                }
                if (b == valuesStart) {
                    return ZNQB_RET_INCOMPLETE_DATA;
                }
                valuesEnd = b - 1;
            }
            bitmap = valuesEnd;
            bitmapEnd = blockEnd;
            break;
        }
        // Compact has one bitmap byte after the FIC, and bare has none. Neither has a size, so
        // values may run to the list's end.
        case kCompact:
            if (_znqbLeft(q, end) < 1) {
                return ZNQB_RET_INVALID_VALUE;
            }
            bitmap = q;
            bitmapEnd = q + 1;
            valuesStart = q + 1;
            valuesEnd = end;
            blockEnd = end;
            break;
        default:
            bitmap = q;
            bitmapEnd = q;
            valuesStart = q;
            valuesEnd = end;
            blockEnd = end;
            break;
    }
    size_t bitmapLength = static_cast<size_t>(bitmapEnd - bitmap);
    level->_bitmapReader = {bitmap, 0};
    level->_bitmapEnd = bitmapEnd;
    // The length is capped at 255 to fit the field.
    level->_bitmapLength = static_cast<uint8_t>(bitmapLength > 0xFF ? 0xFF : bitmapLength);
    level->_setValuesEnd = valuesEnd;
    level->_setBlockEnd = blockEnd;
    level->_setId = setId;
    level->_curRow = 0;
    // The set id field's encData spans from its FIC to blockEnd.
    field->encData = {};
    field->encData.length = static_cast<uint32_t>(blockEnd - p);
    field->encData._data = p;
    // The level's cursor moves to the first value, where decodeInBlock reads on the next call.
    _znqbFinishEntry(iter, level, valuesStart, valuesStart);
    _znqbSetNestedEnd(iter, blockEnd);
    return ZNQB_RET_SUCCESS;
}

// The plain-field form of a code, in the field's _pad.
void setCodeForm(znqbEncBuffer* out, uint8_t type, unsigned char code) {
    // Rebuilds a code in the form _znqbWriteCodeForm writes: 0x80 0x01 code for a nonzero buffer
    // code, else the code byte alone. A _hint equal to the length marks it inline.
    if (type == ZNQB_DATA_DT_BUFFER && code != 0) {
        out->_pad[0] = 0x80;
        out->_pad[1] = 0x01;
        out->_pad[2] = code;
        out->length = 3;
    } else {
        out->_pad[0] = code;
        out->length = 1;
    }
    out->_hint = static_cast<uint8_t>(out->length);
    out->_data = out->_pad;
    out->_lengthPrefixed = 0;
}

// Stores a decoded field's value as the new base. Nothing is copied to the
// heap: a buffer's bytes lie in the message (or the set definitions), which
// outlive the decode run, and a value held in the field's own inline bytes
// is kept as its short encoding.
void storeDecoded(znqbTransformCache* cache, const znqbSetEncoding& row, const znqbEncBuffer* enc) {
    alignas(8) unsigned char value[40] = {};
    // FLOAT is never decoded here, so it never becomes a base; a decoded code becomes a code base.
    znqbRet ret = row.dataType == ZNQB_DATA_DT_FLOAT
                      ? ZNQB_RET_INVALID_VALUE
                      : znqbDecodePrimitive(enc, row.dataType, value);
    clearBase(cache);
    int16_t baseId = static_cast<int16_t>(row.fieldId);
    if (isCode(ret)) {
        storeCode(cache, static_cast<znqbCode>(ret), baseId);
    } else if (ret == ZNQB_RET_SUCCESS && row.dataType == ZNQB_DATA_DT_BUFFER) {
        const QelBuffer* buffer = reinterpret_cast<const QelBuffer*>(value);
        // The pointer test tells whether decoding pointed into the field's own _pad rather than
        // into the message.
        bool inRecord = buffer->data >= enc->_pad && buffer->data < enc->_pad + sizeof(enc->_pad);
        if (inRecord) {
            storeEncoded(cache, enc, baseId);
        } else {
            std::memcpy(cache->data, buffer, sizeof(*buffer));
            cache->owned = 0;
            cache->dataInfo = ZNQB_TRANSFORM_STORAGE_UNENCODED;
            cache->fieldId = baseId;
        }
    } else if (ret == ZNQB_RET_SUCCESS) {
        storeValue(cache, row.dataType, value, baseId);
    }
}

znqbRet decodeInBlock(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level, znqbField* field) {
    for (;;) {
        // Slot none means the block has ended. A size-marked block resumes after its bitmap, the
        // others where the last value stopped, and the next entry is decoded as a fresh field.
        if (level->_curRow == ZNQB_SET_ROW_NONE) {
            const znqbSetDef* ended = findDef(iter->pSetDefDB, level->_setId);
            unsigned char* next = ended != nullptr && layoutOf(ended) == kSizeMarked
                                      ? level->_setBlockEnd
                                      : level->_endOfPayload;
            level->_endOfPayload = next;
            iter->_curBufPtr = next;
            closeDecodeBlock(level);
            return znqbDecodeField(iter, field);
        }
        const znqbSetDef* def = findDef(iter->pSetDefDB, level->_setId);
        if (def == nullptr) {
            return ZNQB_RET_NO_SET_DEFINITION;
        }
        const znqbSetEncoding& slot = rowAt(def, level->_curRow);
        // Saved so that a request for the base can rewind this slot's bits.
        znqbBitmapReader saved = level->_bitmapReader;
        uint64_t bits = _znqbBitmapRead(level, slot.bitCount);
        const znqbSetEncoding* row = nullptr;
        // The bits read pick the slot row with that bit value, else the slot's absent row. With
        // bitCount 2 and bits 1, the row whose bitValue is 1 is chosen.
        for (unsigned i = level->_curRow;
             i < def->numEncodings && def->setEncodings[i].fieldId == slot.fieldId; ++i) {
            if (def->setEncodings[i].bitValue == bits) {
                row = &def->setEncodings[i];
                break;
            }
        }
        if (row == nullptr && slot.absentRow != ZNQB_SET_ROW_NONE &&
            rowAt(def, slot.absentRow).bitValue == bits) {
            row = &rowAt(def, slot.absentRow);
        }
        if (row == nullptr) {
            return ZNQB_RET_INVALID_VALUE;
        }
        // Absent rows take no value bytes and give no field; the loop goes on to the next slot.
        if ((row->setDataMasks & ZNQB_SET_DEF_ABSENT) != 0) {
            if ((row->setDataMasks & ZNQB_SET_DEF_CLEAR_TRANSFORM_DATA) != 0) {
                clearBase(&level->_setTransformCache);
            }
            level->_curRow =
                row->nextRow < 0 ? ZNQB_SET_ROW_NONE : static_cast<uint16_t>(row->nextRow);
            continue;
        }
        const znqbSetEncoderEntry* entry = _znqbSetEncoderRow(row->encodingTypeEnum);
        if (entry == nullptr) {
            return ZNQB_RET_UNSUPPORTED_DECODE_TYPE;
        }
        unsigned char* valueStart = level->_endOfPayload;
        iter->_curBufPtr = valueStart;
        znqbEncBuffer result = field->encData;
        znqbRet ret;
        uint8_t transform = row->transformTypeEnum;
        if (transform == ZNQB_SET_TRANSFORM_NONE) {
            ret = entry->decode(iter, row, &result);
        } else {
            znqbEncBuffer transmitted = {};
            ret = entry->decode(iter, row, &transmitted);
            if (ret != ZNQB_RET_SUCCESS) {
                return ret;
            }
            const znqbSetTransformRow* t = _znqbSetTransformRow(transform);
            const znqbTransformCache& cache = level->_setTransformCache;
            if (_znqbIsScaleTransform(transform)) {
                uint8_t format = static_cast<uint8_t>(row->transformParam & 0xFF);
                ret = t->decodeData(&format, &transmitted, &result);
            } else if (cache.dataInfo == ZNQB_TRANSFORM_STORAGE_EMPTY ||
                       cache.fieldId != row->transformParam) {
                if ((row->setDataMasks & ZNQB_SET_DEF_EXTERNAL_TRANSFORM_DATA) == 0) {
                    return ZNQB_RET_TRANSFORM_MISMATCH;
                }
                // The caller supplies the base; the field is read again then.
                level->_bitmapReader = saved;
                iter->_curBufPtr = valueStart;
                field->fieldId = row->transformParam;
                field->dataType = ZNQB_DATA_TRANSFORM_BASE;
                field->encData.length = 0;
                return ZNQB_RET_TRANSFORM_BASE_NEEDED;
            } else if (cache.dataInfo == ZNQB_TRANSFORM_STORAGE_CODE) {
                // With a code base, SUBSTITUTE gives back the base's code in plain code form, and
                // DELTA passes the transmitted value through.
                if (_znqbIsSubstituteTransform(transform)) {
                    setCodeForm(&result, row->dataType, cache.data[0]);
                } else {
                    result = transmitted;
                }
                ret = ZNQB_RET_SUCCESS;
            } else {
                znqbTransformDecodeFunc slotFunc = cache.dataInfo == ZNQB_TRANSFORM_STORAGE_ENCODED
                                                       ? t->decodeEncoded
                                                       : t->decodeData;
                ret = slotFunc(baseOf(&cache), &transmitted, &result);
            }
        }
        if (ret != ZNQB_RET_SUCCESS) {
            return ret;
        }
        unsigned char* cur = iter->_curBufPtr;
        // A value running past the values' end is incomplete; in a size-marked block that end
        // stops before the bitmap.
        if (cur > level->_setValuesEnd) {
            return ZNQB_RET_INCOMPLETE_DATA;
        }
        // The set decoders rebuild inline bytes in the local record; point a
        // result held wholly inline at the field's own _pad.
        field->encData = result;
        if (result._hint >= result.length && result._hint != 0) {
            field->encData._data = field->encData._pad;
        }
        field->fieldId = static_cast<int16_t>(row->fieldId);
        field->dataType = row->dataType;
        level->_endOfPayload = cur;
        // For container types from opaque to series, the cursor goes back to the value's start,
        // with the nested end at its end, so the container can be decoded in place.
        if (row->dataType >= ZNQB_DATA_DT_OPAQUE && row->dataType <= ZNQB_DATA_DT_SERIES) {
            _znqbSetNestedEnd(iter, cur);
            iter->_curBufPtr = valueStart;
        }
        if ((row->setDataMasks & ZNQB_SET_DEF_CLEAR_TRANSFORM_DATA) != 0) {
            clearBase(&level->_setTransformCache);
        }
        // The store comes after the clear, so a row that does both keeps this field as the new
        // base.
        if ((row->setDataMasks & ZNQB_SET_DEF_STORE_TRANSFORM_DATA) != 0) {
            storeDecoded(&level->_setTransformCache, *row, &field->encData);
        }
        level->_curRow = row->nextRow < 0 ? ZNQB_SET_ROW_NONE : static_cast<uint16_t>(row->nextRow);
        ++level->_entryCount;
        return ZNQB_RET_SUCCESS;
    }
}

}  // namespace

znqbRet _znqbEncodeSetField(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                            const znqbField* field, const void* pData) {
    // A set id first closes any open block, leaving its remaining slots out, then starts the new
    // block.
    if (field->dataType == ZNQB_DATA_SET_ID) {
        if (level->_encodingState == ZNQB_EIS_SET_DATA) {
            znqbRet ret = closeBlock(iter, level);
            if (ret != ZNQB_RET_SUCCESS) {
                return failBlock(iter, level, ret);
            }
        }
        return startBlock(iter, level, field);
    }
    ZNQB_ASSERT(pData != nullptr || field->encData._data != nullptr ||
                field->dataType == ZNQB_DATA_DT_NO_DATA);
    znqbRet ret = ZNQB_RET_SUCCESS;
    const znqbSetDef* def = matchSlot(iter, level, field->fieldId, &ret);
    if (def == nullptr) {
        // A null definition with success means the block ended before this field. With the state
        // now plain, znqbEncodeField writes it as a plain field.
        return ret == ZNQB_RET_SUCCESS ? znqbEncodeField(iter, field, pData) : ret;
    }
    return encodeInSlot(iter, level, def, field, pData, nullptr);
}

znqbRet _znqbEncodeSetFieldAsCode(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                  const znqbField* field, znqbCode code) {
    znqbRet ret = ZNQB_RET_SUCCESS;
    const znqbSetDef* def = matchSlot(iter, level, field->fieldId, &ret);
    if (def == nullptr) {
        return ret == ZNQB_RET_SUCCESS ? znqbEncodeFieldAsCode(iter, field, code) : ret;
    }
    return encodeInSlot(iter, level, def, field, nullptr, &code);
}

znqbRet _znqbEncodeSetFieldInit(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level,
                                const znqbField* field, uint16_t maxSize) {
    if (field->dataType > ZNQB_DATA_DT_SERIES) {
        return failBlock(iter, level, ZNQB_RET_TYPE_NOT_ALLOWED);
    }
    znqbRet ret = ZNQB_RET_SUCCESS;
    const znqbSetDef* def = matchSlot(iter, level, field->fieldId, &ret);
    if (def == nullptr) {
        return ret == ZNQB_RET_SUCCESS ? znqbEncodeFieldInit(iter, field, maxSize) : ret;
    }
    const znqbSetEncoding& row = rowAt(def, level->_curRow);
    // The caller's own encode calls follow a reserved size mark, so rows with an actual encoding
    // or a transform are refused.
    if ((row.encodingTypeEnum >= ZNQB_SET_ACTUAL_START &&
         row.encodingTypeEnum <= ZNQB_SET_ACTUAL_END) ||
        row.transformTypeEnum != ZNQB_SET_TRANSFORM_NONE) {
        return failBlock(iter, level, ZNQB_RET_SET_NO_ENCODING);
    }
    if (_znqbRoom(iter) < 3) {
        return failBlock(iter, level, ZNQB_RET_BUFFER_TOO_SMALL);
    }
    // The slot stays current; _znqbCompleteSetField fills the mark, appends the row's bits and
    // advances.
    iter->_curBufPtr = _znqbReserveSizeMark(&level->_internalMark, maxSize, iter->_curBufPtr);
    return ZNQB_RET_ENCODE_ENTRY_DATA;
}

bool _znqbInSetBlock(const znqbEncodeLevelInfo* level) {
    return level->_encodingState == ZNQB_EIS_SET_DATA;
}

znqbRet _znqbCompleteSetField(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool success) {
    ZNQB_ASSERT(level->_internalMark.sizePtr != nullptr);
    if (!success) {
        // The block is dropped; the list goes on after what came before it.
        iter->_curBufPtr = level->_entryStartPos;
        level->_internalMark = {0, nullptr};
        level->_internalSetIDMark = {0, nullptr};
        level->_encodingState = ZNQB_EIS_ENTRIES;
        return ZNQB_RET_ROLLED_BACK;
    }
    const znqbSetDef* def = findDef(iter->pSetDefDB, level->_setId);
    if (def == nullptr) {
        return failBlock(iter, level, ZNQB_RET_NO_SET_DEFINITION);
    }
    if (_znqbFillSizeMark(&level->_internalMark, iter->_curBufPtr) != ZNQB_RET_SUCCESS) {
        return failBlock(iter, level, ZNQB_RET_BUFFER_TOO_SMALL);
    }
    const znqbSetEncoding& row = rowAt(def, level->_curRow);
    // A value the caller encoded adds only the row's own bits, with no bit value or count.
    znqbRet ret = useRow(level, row, RowUse());
    if (ret == ZNQB_RET_SUCCESS) {
        ret = advance(iter, level, def, row.nextRow);
    }
    if (ret != ZNQB_RET_SUCCESS) {
        return failBlock(iter, level, ret);
    }
    ++level->_entryCount;
    return ZNQB_RET_SUCCESS;
}

znqbRet _znqbEndSetBlock(znqbEncodeIterator* iter, znqbEncodeLevelInfo* level, bool) {
    znqbRet ret = closeBlock(iter, level);
    return ret == ZNQB_RET_SUCCESS ? ret : failBlock(iter, level, ret);
}

znqbRet _znqbDecodeSetField(znqbDecodeIterator* iter, znqbDecodeLevelInfo* level,
                            znqbField* field) {
    if (level->_bitmapReader.cur != nullptr) {
        return decodeInBlock(iter, level, field);
    }
    return openDecodeBlock(iter, level, field);
}

// Frees whatever base each level still owns, since an encode base may hold heap copies.
void znqbReleaseEncodeIterator(znqbEncodeIterator* iter) {
    ZNQB_ASSERT(iter != nullptr);
    for (znqbEncodeLevelInfo& level : iter->levelInfo) {
        clearBase(&level._setTransformCache);
    }
}

// The decode-side counterpart, freeing whatever each level's base owns.
void znqbReleaseDecodeIterator(znqbDecodeIterator* iter) {
    ZNQB_ASSERT(iter != nullptr);
    for (znqbDecodeLevelInfo& level : iter->levelInfo) {
        clearBase(&level._setTransformCache);
    }
}
