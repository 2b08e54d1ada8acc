// clang-format off
#include "Data/Impl/znqbDataTypeTable.h"

#include "Data/Impl/znqbIntPrimitiveDecoders.h"
#include "Data/Impl/znqbIntPrimitiveEncoders.h"

// Rows without a coder hold refusing functions rather than null pointers, so
// that no type code a peer sends can make a caller jump through null.
const znqbDataTypeEntry znqbDataTypeTable[ZNQB_DATA_TYPE_TABLE_SIZE] = {
    {0, 0, 0xFF, _znqbEncodeNoData, _znqbDecodeNoData, _znqbExtractUnsupported, "ZNQB_DATA_DT_NO_DATA"},
    {1, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {2, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_OPAQUE"},
    {3, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_FIELD_LIST"},
    {4, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_ELEMENT_LIST"},
    {5, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_FILTER_LIST"},
    {6, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_VECTOR"},
    {7, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_MAP"},
    {8, ZNQB_MAX_LENGTH + 3, 2, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_SERIES"},
    {9, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {10, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {11, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {12, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {13, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {14, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {15, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {16, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {17, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {18, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {19, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {20, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {21, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {22, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {23, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {24, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {25, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {26, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {27, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {28, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {29, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {30, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {31, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, nullptr},
    {32, 0, 0xFF, _znqbEncodeUnsupported, _znqbDecodeUnsupported, _znqbExtractUnsupported, "ZNQB_DATA_DT_UNKNOWN"},
    {33, 10, 0, _znqbEncodeIntAny, _znqbDecodeAs<int64_t, znqbDecodeInt>, _znqbExtractPrimitive, "ZNQB_DATA_DT_INTEGER"},
    {34, 10, 0, _znqbEncodeUIntAny, _znqbDecodeAs<uint64_t, znqbDecodeUInt>, _znqbExtractPrimitive, "ZNQB_DATA_DT_UNSIGNED_INTEGER"},
    {35, 10, 0, _znqbEncodeFloatAny, _znqbDecodeAs<double, znqbDecodeFloat>, _znqbExtractPrimitive, "ZNQB_DATA_DT_FLOAT"},
    {36, 11, 0, _znqbEncodeRealAny, _znqbDecodeAs<znqbReal, znqbDecodeReal>, _znqbExtractPrimitive, "ZNQB_DATA_DT_REAL"},
    {37, 4, 0, _znqbEncodeDateAny, _znqbDecodeAs<znqbDate, znqbDecodeDate>, _znqbExtractPrimitive, "ZNQB_DATA_DT_DATE"},
    {38, 6, 0, _znqbEncodeTimeAny, _znqbDecodeAs<znqbTime, znqbDecodeTime>, _znqbExtractPrimitive, "ZNQB_DATA_DT_TIME"},
    {39, 11, 0, _znqbEncodeDateTimeAny, _znqbDecodeAs<znqbDateTime, znqbDecodeDateTime>, _znqbExtractPrimitive, "ZNQB_DATA_DT_DATETIME"},
    {40, 3, 1, _znqbEncodeBufferAny, _znqbDecodeAs<QelBuffer, znqbDecodeBuffer>, _znqbExtractLengthPrefixed, "ZNQB_DATA_DT_BUFFER"},
};

const znqbPreEncodedEntry znqbPreEncodedTable[4] = {
    {0, 8, _znqbCopyEncPrimitive, _znqbExtractPrimitive},
    {1, ZNQB_MAX_LENGTH + 3, _znqbCopyEncBuffer, _znqbExtractLengthPrefixed},
    {2, ZNQB_MAX_LENGTH + 3, _znqbCopyEncContainer, _znqbExtractLengthPrefixed},
    {3, 9, _znqbCopyEncWithoutLeadByte, nullptr},
};
