// Walks arbitrary bytes as nested containers. The first byte picks the
// outer container; at every entry the walker tries each container decoder
// on a copy of the iterator (so a failed attempt does not end the walk) and
// every primitive decoder on the entry's values. The bytes are an
// exact-size heap copy, so any read past them is caught.

#include <cstdint>
#include <cstring>

#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbMap.h"
#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbTextConversions.h"
#include "Data/Impl/znqbVector.h"
#include "tests/Data/Impl/fuzz/FuzzInput.h"

namespace {

// The order fixes which container the low two bits of op choose: 0 field list, 1 element list, 2
// vector, 3 map.
const uint8_t kContainers[] = {ZNQB_DATA_DT_FIELD_LIST, ZNQB_DATA_DT_ELEMENT_LIST,
                               ZNQB_DATA_DT_VECTOR, ZNQB_DATA_DT_MAP};

// Recursively decodes containers while sharing one work budget across the whole walk, so deeply
// nested or very long inputs still finish.
struct Walker {
    // Decremented once for each nested attempt and once for each entry read; when it reaches zero,
    // every loop and every further nesting stops.
    int budget = 4000;

    // Return codes are ignored because the aim is to exercise the decoders on hostile bytes, not
    // to check their results.
    void value(const znqbEncBuffer& enc, uint8_t type) {
        alignas(8) unsigned char record[32];
        unsigned char text[128];
        // A fixed 128-byte text buffer, so string conversion must respect its given size.
        QelBuffer out = {sizeof(text), text};
        // A known primitive type is decoded and converted to text once; any other type tries every
        // primitive decoder on the same bytes.
        if (type >= ZNQB_DATA_DT_INTEGER && type <= ZNQB_DATA_DT_BUFFER) {
            znqbDecodePrimitive(&enc, type, record);
            znqbPrimitiveToString(&out, type, &enc);
            return;
        }
        for (uint8_t t = ZNQB_DATA_DT_INTEGER; t <= ZNQB_DATA_DT_BUFFER; ++t) {
            znqbDecodePrimitive(&enc, t, record);
        }
    }

    // Tries every container at the cursor, each on its own copy.
    void nested(const znqbDecodeIterator& iter) {
        // Each container type costs one unit of budget before it is attempted, so a fan-out of
        // four attempts per entry stays bounded.
        for (uint8_t type : kContainers) {
            if (--budget <= 0) {
                return;
            }
            // The copy keeps a failed or partial decode from moving the caller's iterator, so the
            // parent's entry loop carries on from where it was.
            znqbDecodeIterator copy = iter;
            walk(&copy, type);
        }
    }

    // Container types other than map, vector and element list fall through to the field-list
    // decoder.
    void walk(znqbDecodeIterator* iter, uint8_t type) {
        switch (type) {
            case ZNQB_DATA_DT_MAP: {
                znqbMap map = {};
                znqbRet ret = znqbDecodeMap(iter, &map);
                // Summary data is walked as a nested value before the entries; any return other
                // than summary data or entries ends this container.
                if (ret == ZNQB_RET_DECODE_SUMMARY_DATA) {
                    nested(*iter);
                } else if (ret != ZNQB_RET_DECODE_ENTRIES) {
                    return;
                }
                znqbMapEntry entry = {};
                // budget-- runs before the decode, so once the budget is spent the loop ends
                // without reading another entry.
                while (budget-- > 0 && znqbDecodeMapEntry(iter, &entry) == ZNQB_RET_SUCCESS) {
                    value(entry.encKey, map.keyPrimitiveType);
                    nested(*iter);
                }
                return;
            }
            case ZNQB_DATA_DT_VECTOR: {
                znqbVector vector = {};
                znqbRet ret = znqbDecodeVector(iter, &vector);
                if (ret == ZNQB_RET_DECODE_SUMMARY_DATA) {
                    nested(*iter);
                } else if (ret != ZNQB_RET_DECODE_ENTRIES) {
                    return;
                }
                znqbVectorEntry entry = {};
                while (budget-- > 0 && znqbDecodeVectorEntry(iter, &entry) == ZNQB_RET_SUCCESS) {
                    nested(*iter);
                }
                return;
            }
            case ZNQB_DATA_DT_ELEMENT_LIST: {
                znqbElementList list = {};
                if (znqbDecodeElementList(iter, &list) != ZNQB_RET_DECODE_ENTRIES) {
                    return;
                }
                znqbElement element = {};
                while (budget-- > 0 && znqbDecodeElement(iter, &element) == ZNQB_RET_SUCCESS) {
                    // Entries with no data carry no value to decode, but nesting is still tried at
                    // the cursor.
                    if (element.dataType != ZNQB_DATA_DT_NO_DATA) {
                        value(element.encData, element.dataType);
                    }
                    nested(*iter);
                }
                return;
            }
            default: {
                znqbFieldList list = {};
                if (znqbDecodeFieldList(iter, &list) != ZNQB_RET_DECODE_ENTRIES) {
                    return;
                }
                znqbField field = {};
                while (budget-- > 0 && znqbDecodeField(iter, &field) == ZNQB_RET_SUCCESS) {
                    value(field.encData, field.dataType);
                    nested(*iter);
                }
                return;
            }
        }
    }
};

}  // namespace

// Fuzzer entry point: it builds a decode iterator over the input in one of two ways, then walks it
// from the container chosen by op.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // An empty input has no op byte to choose a container, so it is skipped.
    if (size == 0) {
        return 0;
    }
    codecfuzz::FuzzInput fuzzInput(input, size);
    uint8_t op = fuzzInput.op;
    // From here on, size is the payload length held by FuzzInput, not the raw input length.
    size = fuzzInput.size;
    unsigned char* bytes = fuzzInput.data();
    znqbDecodeIterator iter;
    znqbClearDecodeIterator(&iter);
    // Bit 4 of op chooses setup through the library's buffer call, which may reject the data.
    // Otherwise the iterator's fields are set directly, so the walk reads from the first byte.
    if ((op & 4) != 0) {
        // Length-prefixed data, as a whole value hands it over.
        znqbEncBuffer enc = {};
        enc.length = static_cast<uint32_t>(size);
        enc._data = bytes;
        if (znqbSetDecodeIteratorBuffer(&iter, &enc) != ZNQB_RET_SUCCESS) {
            return 0;
        }
    } else {
        // The raw path points the cursor at the payload and sets the outermost container to end
        // exactly at the payload's end.
        iter._pBuffer = {static_cast<uint32_t>(size), bytes};
        iter._curBufPtr = bytes;
        iter.levelInfo[0]._endOfContainer = bytes + size;
    }
    Walker walker;
    walker.walk(&iter, kContainers[op & 3]);
    return 0;
}
