// Records, codes and statuses of the ZNQB wire-format codec.
//
// The codec is a library of plain functions over records that the caller
// owns (normally on its stack): an iterator for a whole encode or decode run,
// and the value and container records passed with each call. Nothing here
// allocates; the records are plain data and may be zero-initialised.
//
// Every operation returns a znqbRet: negative is a failure, ZNQB_RET_SUCCESS
// (32) is done, 33..44 say what to do next and 0..30 are primitive codes that
// a decoder found in place of a value.

#ifndef DATA_IMPL_ZNQBTYPES_H
#define DATA_IMPL_ZNQBTYPES_H

#include <cstddef>
#include <cstdint>

// Wire data-type codes (one byte on the wire and in records).
enum znqbTypes : uint8_t {
    ZNQB_DATA_DT_NO_DATA = 0,
    ZNQB_DATA_DT_OPAQUE = 2,
    ZNQB_DATA_DT_FIELD_LIST = 3,
    ZNQB_DATA_DT_ELEMENT_LIST = 4,
    ZNQB_DATA_DT_FILTER_LIST = 5,
    ZNQB_DATA_DT_VECTOR = 6,
    ZNQB_DATA_DT_MAP = 7,
    ZNQB_DATA_DT_SERIES = 8,
    ZNQB_DATA_DT_UNKNOWN = 32,
    ZNQB_DATA_DT_INTEGER = 33,
    ZNQB_DATA_DT_UNSIGNED_INTEGER = 34,
    ZNQB_DATA_DT_FLOAT = 35,
    ZNQB_DATA_DT_REAL = 36,
    ZNQB_DATA_DT_DATE = 37,
    ZNQB_DATA_DT_TIME = 38,
    ZNQB_DATA_DT_DATETIME = 39,
    ZNQB_DATA_DT_BUFFER = 40,
    // Only in field records of a field list.
    ZNQB_DATA_TRANSFORM_BASE = 149,
    ZNQB_DATA_SET_ID = 150,
};

// Number of rows of the data-type table (codes 0..40).
constexpr unsigned ZNQB_DATA_TYPE_TABLE_SIZE = 41;

// Status of every codec operation.
typedef int8_t znqbRet;

constexpr znqbRet ZNQB_RET_SUCCESS = 32;
constexpr znqbRet ZNQB_RET_ENCODE_SUMMARY_DATA = 33;
constexpr znqbRet ZNQB_RET_CONTAINER_OPENED = 34;
constexpr znqbRet ZNQB_RET_ENCODE_ENTRY_DATA = 35;
constexpr znqbRet ZNQB_RET_ROLLED_BACK = 37;
constexpr znqbRet ZNQB_RET_DECODE_ENTRIES = 38;
constexpr znqbRet ZNQB_RET_END_OF_CONTAINER = 39;
constexpr znqbRet ZNQB_RET_DECODE_SUMMARY_DATA = 41;
constexpr znqbRet ZNQB_RET_TRANSFORM_BASE_NEEDED = 43;
constexpr znqbRet ZNQB_RET_NO_DATA = 44;
constexpr znqbRet ZNQB_RET_INVALID_DATA = -12;
constexpr znqbRet ZNQB_RET_BUFFER_TOO_SMALL = -14;
constexpr znqbRet ZNQB_RET_INVALID_ARGUMENT = -15;
constexpr znqbRet ZNQB_RET_UNSUPPORTED_ENCODE_TYPE = -16;
constexpr znqbRet ZNQB_RET_UNSUPPORTED_DECODE_TYPE = -17;
constexpr znqbRet ZNQB_RET_TYPE_NOT_ALLOWED = -18;
constexpr znqbRet ZNQB_RET_INVALID_VALUE = -19;
constexpr znqbRet ZNQB_RET_INCOMPLETE_DATA = -20;
constexpr znqbRet ZNQB_RET_TOO_DEEP = -22;
constexpr znqbRet ZNQB_RET_SET_LENGTH_EXCEEDED = -23;
constexpr znqbRet ZNQB_RET_TRANSFORM_MISMATCH = -24;
constexpr znqbRet ZNQB_RET_SET_FIELD_MISSING = -25;
constexpr znqbRet ZNQB_RET_SET_NO_ENCODING = -26;
constexpr znqbRet ZNQB_RET_SET_VALUE_MISMATCH = -27;
constexpr znqbRet ZNQB_RET_NO_SET_DEFINITION = -28;

// A primitive code that stands on the wire in place of a value.
typedef uint8_t znqbCode;
constexpr znqbCode ZNQB_CODE_MIN_PRIMITIVE_CODE = 0;
constexpr znqbCode ZNQB_CODE_MAX_PRIMITIVE_CODE = 30;

// Largest length a length prefix (and so a buffer or container) can carry.
constexpr uint32_t ZNQB_MAX_LENGTH = 0x3FFFFF;

// Real formats: 0..14 scale the mantissa by 10^(format - 14), 22..30 divide
// it by 2^(format - 22).
constexpr uint8_t ZNQB_REAL_MIN_EXP = 0;
constexpr uint8_t ZNQB_REAL_EXP_NEG_14 = 0;
constexpr uint8_t ZNQB_REAL_EXP_NEG_1 = 13;
constexpr uint8_t ZNQB_REAL_EXP_0 = 14;
constexpr uint8_t ZNQB_REAL_DIVISOR_1 = 22;
constexpr uint8_t ZNQB_REAL_DIVISOR_256 = 30;
constexpr uint8_t ZNQB_REAL_MAX_DIVISOR = 30;

// Time precisions.
constexpr uint8_t ZNQB_TIME_SECONDS = 0;
constexpr uint8_t ZNQB_TIME_MILLISECONDS = 1;
constexpr uint8_t ZNQB_TIME_MICROSECONDS = 2;

// Encoding states of an encode level.
constexpr uint8_t ZNQB_EIS_NONE = 0;
constexpr uint8_t ZNQB_EIS_SUMMARY_DATA = 1;
constexpr uint8_t ZNQB_EIS_SET_DATA = 3;
constexpr uint8_t ZNQB_EIS_FID_DATA = 4;
constexpr uint8_t ZNQB_EIS_PRIMITIVE = 5;
constexpr uint8_t ZNQB_EIS_CONTAINER = 6;
constexpr uint8_t ZNQB_EIS_ENTRIES = 7;
constexpr uint8_t ZNQB_EIS_ENTRY_INIT = 8;
constexpr uint8_t ZNQB_EIS_WAIT_COMPLETE = 14;

// How a transform base is held in a level's cache.
constexpr int8_t ZNQB_TRANSFORM_STORAGE_EMPTY = -1;
constexpr int8_t ZNQB_TRANSFORM_STORAGE_ENCODED = 0;
constexpr int8_t ZNQB_TRANSFORM_STORAGE_UNENCODED = 1;
constexpr int8_t ZNQB_TRANSFORM_STORAGE_CODE = 2;

constexpr int ZNQB_MAX_LEVELS = 16;
constexpr int ZNQB_BITMAP_BYTES = 25;

// A plain byte run, not owned.
struct QelBuffer {
    uint32_t length;
    unsigned char* data;  // null for an empty buffer
};

// Encoded data in its wire form, not owned. Its bytes are
// logically the first _hint bytes of _pad followed by the bytes at _data, in
// all `length` bytes. When every byte is in _pad, _data points at _pad; the
// codec then reads the record's own _pad, so a copied record stays valid.
struct znqbEncBuffer {
    uint32_t length;
    unsigned char* _data;
    uint8_t _hint;  // 0..16
    unsigned char _pad[16];
    uint8_t _lengthPrefixed;  // bit 0: the bytes at _data start with their length prefix
};

// Value records of the primitive types.
struct znqbReal {
    uint8_t format;  // 0..30
    int64_t mantissa;
};

struct znqbDate {
    uint8_t day;    // at most 31
    uint8_t month;  // at most 12
    uint32_t year;  // at most 0xFFFFF
};

struct znqbTime {
    uint8_t precision;  // ZNQB_TIME_SECONDS, _MILLISECONDS or _MICROSECONDS
    uint64_t value;     // count of that unit since midnight
};

struct znqbDateTime {
    znqbDate date;
    znqbTime time;
};

struct znqbSetDefDB;

// A size mark: length bytes reserved before a nested value and filled later.
struct znqbSizeMark {
    uint8_t sizeBytes;       // 0 (none reserved), 1, 2 or 3
    unsigned char* sizePtr;  // null when no mark is open
};

struct znqbBitmapWriter {
    unsigned char* cur;
    int8_t bitPos;
};

struct znqbBitmapReader {
    unsigned char* cur;  // null when no set block is open
    int8_t bitPos;
};

// Transform base of a level (set blocks of field lists). data holds the
// base's value record (ZNQB_TRANSFORM_STORAGE_UNENCODED; a BUFFER as a
// QelBuffer), its encoding as a znqbEncBuffer (_ENCODED) or a code in its
// first byte (_CODE). With `owned` set, the buffer bytes the record points
// to belong to the cache and are freed when the base is cleared; a base a
// caller places there itself leaves `owned` 0.
struct znqbTransformCache {
    int8_t dataInfo;  // ZNQB_TRANSFORM_STORAGE_*
    uint8_t owned;
    int16_t fieldId;  // the base's field id
    alignas(8) unsigned char data[40];
};

struct znqbEncodeLevelInfo {
    uint8_t _encodingState;
    uint8_t _containerType;
    void* _containerPtr;
    unsigned char* _containerStartPos;
    unsigned char* _entryStartPos;
    znqbSizeMark _internalMark;
    znqbSizeMark _internalSetIDMark;
    unsigned char* _setIDPtr;
    uint16_t _entryCount;
    int16_t _setId;
    znqbBitmapWriter _bitmapWriter;
    unsigned char _bitmap[ZNQB_BITMAP_BYTES];
    uint16_t _curRow;
    znqbTransformCache _setTransformCache;
};

// Caller-owned state of one encode run.
struct znqbEncodeIterator {
    QelBuffer _pBuffer;
    const znqbSetDefDB* pSetDefDB;
    unsigned char* _curBufPtr;
    unsigned char* _endBufPtr;
    int8_t _encodingLevel;  // -1 at the top level
    uint8_t _setMarker;
    znqbEncodeLevelInfo levelInfo[ZNQB_MAX_LEVELS];
};

struct znqbDecodeLevelInfo {
    unsigned char* _endOfContainer;
    uint8_t _containerType;
    uint16_t _entryCount;
    void* _containerPtr;
    unsigned char* _endOfPayload;
    int16_t _setId;
    znqbBitmapReader _bitmapReader;
    uint8_t _bitmapLength;
    uint16_t _curRow;
    znqbTransformCache _setTransformCache;
    // Open set block: where its values end, where the block ends, and the end
    // of its presence bitmap (bits past it read as 0).
    unsigned char* _setValuesEnd;
    unsigned char* _setBlockEnd;
    unsigned char* _bitmapEnd;
};

// Caller-owned state of one decode run.
struct znqbDecodeIterator {
    QelBuffer _pBuffer;
    const znqbSetDefDB* pSetDefDB;
    unsigned char* _curBufPtr;
    int8_t _decodingLevel;  // -1 at the top level
    znqbDecodeLevelInfo levelInfo[ZNQB_MAX_LEVELS];
};

typedef znqbRet (*znqbEncodeFunc)(znqbEncodeIterator* iter, const void* value);
typedef znqbRet (*znqbDecodeFunc)(const znqbEncBuffer* enc, void* value);
typedef znqbRet (*znqbExtractFunc)(znqbDecodeIterator* iter, znqbEncBuffer* out);
typedef znqbRet (*znqbCopyFunc)(znqbEncodeIterator* iter, const znqbEncBuffer* enc);

// Row of the data-type table, indexed by type code.
struct znqbDataTypeEntry {
    uint32_t dataType;
    uint32_t maxEncodedLength;
    uint8_t lengthClass;  // 0 tag-byte primitive, 1 buffer, 2 container, 0xFF none
    znqbEncodeFunc encode;
    znqbDecodeFunc decode;
    znqbExtractFunc extract;
    const char* name;
};

constexpr uint8_t ZNQB_LENGTH_CLASS_PRIMITIVE = 0;
constexpr uint8_t ZNQB_LENGTH_CLASS_BUFFER = 1;
constexpr uint8_t ZNQB_LENGTH_CLASS_CONTAINER = 2;
constexpr uint8_t ZNQB_LENGTH_CLASS_WITHOUT_LEAD_BYTE = 3;
constexpr uint8_t ZNQB_LENGTH_CLASS_NONE = 0xFF;

// Row of the pre-encoded copy table, indexed by length class.
struct znqbPreEncodedEntry {
    uint32_t lengthClass;
    uint32_t maxEncodedLength;
    znqbCopyFunc copy;
    znqbExtractFunc extract;  // null for row 3
};

#endif  // DATA_IMPL_ZNQBTYPES_H
