// Set definitions: the compact set encodings, value transforms and the
// database of set definitions that an iterator may carry in pSetDefDB.
//
// A set definition lists rows (znqbSetEncoding). Consecutive rows with the
// same field id are the alternatives of one slot, tried in order; a slot may
// name an absent row (ZNQB_SET_DEF_ABSENT, encoding ZNQB_SET_NONE) used
// when the field is left out. nextRow leads to the next slot, -1 ends the
// set. The codec only reads definitions; the caller builds and owns them
// and must keep them alive while iterators use them.

#ifndef DATA_IMPL_ZNQBSETTYPES_H
#define DATA_IMPL_ZNQBSETTYPES_H

#include "Data/Impl/znqbTypes.h"

// Set encoding ids.
enum znqbSetEncodingType : uint8_t {
    ZNQB_SET_NONE = 0,
    ZNQB_SET_INTEGER = 1,
    ZNQB_SET_UNSIGNED_INTEGER = 2,
    ZNQB_SET_FLOAT = 3,
    ZNQB_SET_REAL = 4,
    ZNQB_SET_DATE = 5,
    ZNQB_SET_TIME = 6,
    ZNQB_SET_DATETIME = 7,
    ZNQB_SET_BUFFER = 8,
    ZNQB_SET_INTEGER_8 = 9,
    ZNQB_SET_INTEGER_16 = 10,
    ZNQB_SET_INTEGER_24 = 11,
    ZNQB_SET_INTEGER_32 = 12,
    ZNQB_SET_INTEGER_40 = 13,
    ZNQB_SET_INTEGER_48 = 14,
    ZNQB_SET_INTEGER_56 = 15,
    ZNQB_SET_INTEGER_64 = 16,
    ZNQB_SET_UINT_8 = 17,
    ZNQB_SET_UINT_16 = 18,
    ZNQB_SET_UINT_24 = 19,
    ZNQB_SET_UINT_32 = 20,
    ZNQB_SET_UINT_40 = 21,
    ZNQB_SET_UINT_48 = 22,
    ZNQB_SET_UINT_56 = 23,
    ZNQB_SET_UINT_64 = 24,
    ZNQB_SET_REAL_8 = 25,
    ZNQB_SET_REAL_16 = 26,
    ZNQB_SET_REAL_24 = 27,
    ZNQB_SET_REAL_32 = 28,
    ZNQB_SET_REAL_40 = 29,
    ZNQB_SET_REAL_48 = 30,
    ZNQB_SET_REAL_56 = 31,
    ZNQB_SET_REAL_64 = 32,
    ZNQB_SET_FIXED_LEN_BUFFER = 33,
    ZNQB_SET_BIT_VALUE = 34,
    ZNQB_SET_PRIMITIVE_CODE = 35,
    ZNQB_SET_CONT_FIELD_LIST = 36,
    ZNQB_SET_CONT_ELEMENT_LIST = 37,
    ZNQB_SET_CONT_FILTER_LIST = 38,
    ZNQB_SET_CONT_VECTOR = 39,
    ZNQB_SET_CONT_MAP = 40,
    ZNQB_SET_CONT_SERIES = 41,
    ZNQB_SET_ACTUAL_INT = 42,
    ZNQB_SET_ACTUAL_UINT = 43,
    ZNQB_SET_ACTUAL_BUFFER = 44,
    ZNQB_SET_ACTUAL_REAL = 45,
    ZNQB_SET_ACTUAL_PRIMITIVE_CODE = 46,
    ZNQB_SET_OPT_INTEGER = 47,
    ZNQB_SET_OPT_UNSIGNED_INTEGER = 48,
    ZNQB_SET_OPT_TIME = 49,
};

constexpr uint8_t ZNQB_SET_CONT_INDICT_START = 36;
constexpr uint8_t ZNQB_SET_CONT_INDICT_END = 41;
constexpr uint8_t ZNQB_SET_ACTUAL_START = 42;
constexpr uint8_t ZNQB_SET_ACTUAL_END = 46;
constexpr unsigned ZNQB_SET_ENCODING_COUNT = 50;

// Transform ids; ids not listed are unassigned. An EXTERNAL_DELTA id is its
// DELTA twin plus 40, an EXTERNAL_SUBSTITUTE id its SUBSTITUTE twin plus 30.
enum znqbSetTransformType : uint8_t {
    ZNQB_SET_TRANSFORM_NONE = 0,
    ZNQB_SET_TRANSFORM_DELTA_INT = 1,
    ZNQB_SET_TRANSFORM_DELTA_UNSIGNED_INT = 2,
    ZNQB_SET_TRANSFORM_DELTA_REAL = 3,
    ZNQB_SET_TRANSFORM_DELTA_TIME = 5,
    ZNQB_SET_TRANSFORM_DELTA_DATETIME = 6,
    ZNQB_SET_TRANSFORM_DELTA_OPT_TIME = 7,
    ZNQB_SET_TRANSFORM_SCALE_INT = 11,
    ZNQB_SET_TRANSFORM_SCALE_UNSIGNED_INT = 12,
    ZNQB_SET_TRANSFORM_SCALE_REAL = 13,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_INT = 21,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_UNSIGNED_INT = 22,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_REAL = 23,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_DATE = 24,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_TIME = 25,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_DATETIME = 26,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_BUFFER = 27,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_TIME_AS_SECONDS = 31,
    ZNQB_SET_TRANSFORM_SUBSTITUTE_TIME_AS_MILLI = 32,
    ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_INT = 41,
    ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_UNSIGNED_INT = 42,
    ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_REAL = 43,
    ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_TIME = 45,
    ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_DATETIME = 46,
    ZNQB_SET_TRANSFORM_EXTERNAL_DELTA_OPT_TIME = 47,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_INT = 51,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_UNSIGNED_INT = 52,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_REAL = 53,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_DATE = 54,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME = 55,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_DATETIME = 56,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_BUFFER = 57,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME_AS_SECONDS = 61,
    ZNQB_SET_TRANSFORM_EXTERNAL_SUBSTITUTE_TIME_AS_MILLI = 62,
};

constexpr unsigned ZNQB_SET_TRANSFORM_COUNT = 71;
// Scale tables run over format values 0..19.
constexpr unsigned ZNQB_SET_SCALE_FORMATS = 20;

// Row flags (setDataMasks).
constexpr uint8_t ZNQB_SET_DEF_ABSENT = 1;
constexpr uint8_t ZNQB_SET_DEF_EXTERNAL_TRANSFORM_DATA = 2;
constexpr uint8_t ZNQB_SET_DEF_STORE_TRANSFORM_DATA = 4;
constexpr uint8_t ZNQB_SET_DEF_CLEAR_TRANSFORM_DATA = 8;

// Largest presence bitmap: 25 bytes of 7 data bits.
constexpr uint32_t ZNQB_SET_MAX_BITMAP_BITS = 175;
constexpr uint16_t ZNQB_SET_ROW_NONE = 0xFFFF;

// What the encoder of a row needs besides the value.
union znqbSetEncHint {
    uint64_t u64;      // REAL_N: the format; ACTUAL_INT/UINT: the fixed value
    uint32_t length;   // FIXED_LEN_BUFFER: the fixed length (at most 0x3FFFFF)
    uint8_t bits;      // BIT_VALUE: the number of bits (at most 56)
    znqbCode code;     // ACTUAL_PRIMITIVE_CODE: the fixed code
    znqbReal real;     // ACTUAL_REAL: the fixed value
    QelBuffer buffer;  // ACTUAL_BUFFER: the fixed bytes
};

// What the decoder of a row needs to rebuild the standard form.
union znqbSetDecHint {
    uint8_t low5;       // INTEGER_N, UINT_N, REAL_N: low 5 bits of the rebuilt tag
    uint32_t length;    // FIXED_LEN_BUFFER: the fixed length
    uint8_t bits;       // BIT_VALUE: the number of bits
    QelBuffer encoded;  // ACTUAL_*: the fixed value's standard encoding
};

struct znqbSetEncoding {
    int32_t fieldId;  // a 16-bit field id
    znqbSetEncHint setDefEncHint;
    znqbSetDecHint setDefDecHint;
    uint8_t dataType;
    uint8_t encodingTypeEnum;   // znqbSetEncodingType
    uint8_t transformTypeEnum;  // znqbSetTransformType
    int16_t transformParam;     // the base field id, or (SCALE) the format value in its low byte
    uint8_t setDataMasks;
    uint64_t bitValue;
    uint8_t bitCount;    // 0..56
    int16_t nextRow;     // first row of the next slot; -1 ends the set
    uint16_t absentRow;  // ZNQB_SET_ROW_NONE: the field is required
};

struct znqbSetDef {
    uint16_t numEncodings;
    uint16_t numFields;       // fields a pre-encoded block of this set counts for
    uint32_t maxEncodedSize;  // chooses the width of the block's size mark
    uint32_t bitmapBits;      // every bit the rows can write; at most 175
    const znqbSetEncoding* setEncodings;
    uint32_t markIterator;  // nonzero: ending a block sets the iterator's _setMarker
    uint8_t setDataLayout;  // 0, 1: size-marked; 2 and above: compact or bare
};

// Set definitions by set id: setDefs[id] for 0 <= id < numSetDefs, null
// where there is none.
struct znqbSetDefDB {
    const znqbSetDef* const* setDefs;
    uint16_t numSetDefs;
};

#endif  // DATA_IMPL_ZNQBSETTYPES_H
