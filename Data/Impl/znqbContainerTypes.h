// The caller's container and entry records of maps, vectors, element lists
// and field lists.

#ifndef DATA_IMPL_ZNQBCONTAINERTYPES_H
#define DATA_IMPL_ZNQBCONTAINERTYPES_H

#include "Data/Impl/znqbTypes.h"

// Map flags (only the low 4 bits reach the wire).
constexpr uint8_t ZNQB_MAP_HAS_SUMMARY_DATA = 1;
constexpr uint8_t ZNQB_MAP_HAS_COUNT_HINT = 2;
constexpr uint8_t ZNQB_MAP_HAS_KEY_FIELD_ID = 4;
constexpr uint8_t ZNQB_MAP_REMOVE_ALL = 8;

// Vector flags.
constexpr uint8_t ZNQB_VECTOR_HAS_SUMMARY_DATA = 2;
constexpr uint8_t ZNQB_VECTOR_HAS_COUNT_HINT = 4;

// Entry flag: extra data follows the entry byte.
constexpr uint8_t ZNQB_ENTRY_HAS_EXTRA_DATA = 1;

// Largest count hint or vector index, and largest extra data.
constexpr uint32_t ZNQB_MAX_COUNT_HINT = 0x3FFFFFFF;
constexpr uint32_t ZNQB_MAX_EXTRA_DATA = 0x7FFF;

struct znqbMap {
    uint8_t flags;
    uint8_t keyPrimitiveType;  // 32..40
    int16_t keyFieldId;        // with ZNQB_MAP_HAS_KEY_FIELD_ID
    uint8_t containerType;     // type of every entry's data, 0..15; 0 = no data
    QelBuffer encSummaryData;  // encoder input (data null: encoded in place); decoder output
    uint32_t countHint;        // at most ZNQB_MAX_COUNT_HINT
    QelBuffer encodedData;     // decoder output: every entry's bytes
};

// On the wire the entry byte is flags << 4 | action.
struct znqbMapEntry {
    uint8_t flags : 4;
    uint8_t action : 4;
    QelBuffer extraData;   // at most ZNQB_MAX_EXTRA_DATA bytes
    znqbEncBuffer encKey;  // the key's whole encoded form
    QelBuffer encData;     // the entry's container bytes, without length prefix
};

struct znqbVector {
    uint8_t flags;
    uint8_t containerType;
    QelBuffer encSummaryData;
    uint32_t countHint;
    QelBuffer encodedData;
};

struct znqbVectorEntry {
    uint8_t flags : 4;
    uint8_t action : 4;
    QelBuffer extraData;
    QelBuffer encData;
    uint32_t index;  // at most ZNQB_MAX_COUNT_HINT
};

struct znqbElementList {
    uint8_t flags;          // 0 from the decoder; not read by the encoder
    QelBuffer encodedData;  // decoder output
};

struct znqbElement {
    QelBuffer name;
    uint8_t dataType;  // 0 = no value; ZNQB_DATA_DT_OPAQUE is not allowed
    znqbEncBuffer encData;
};

struct znqbFieldList {
    uint8_t flags;
    QelBuffer encodedData;
};

struct znqbField {
    int16_t fieldId;   // the set id for a set id entry
    uint8_t dataType;  // ZNQB_DATA_DT_UNKNOWN from the decoder for plain fields
    znqbEncBuffer encData;
};

#endif  // DATA_IMPL_ZNQBCONTAINERTYPES_H
