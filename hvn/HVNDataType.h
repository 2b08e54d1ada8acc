// Data-type codes of the field dictionary, and their wire-format types.
//
// Every dictionary entry carries one HVNDataType; it chooses the field type
// that converts the value and the ZNQB type the value is encoded with. Codes
// above 16 keep their value in a separate byte buffer.

#ifndef HVN_HVNDATATYPE_H
#define HVN_HVNDATATYPE_H

#include <string_view>

#include "Data/Impl/znqbTypes.h"

enum HVNDataType : int {
    E_HVN_TYPE_NO_DATA = 0,
    E_HVN_TYPE_INT8 = 1,
    E_HVN_TYPE_INT16 = 2,
    E_HVN_TYPE_INT32 = 3,
    E_HVN_TYPE_INT64 = 4,
    E_HVN_TYPE_UINT8 = 5,
    E_HVN_TYPE_UINT16 = 6,
    E_HVN_TYPE_UINT32 = 7,
    E_HVN_TYPE_UINT32_ENUM = 8,
    E_HVN_TYPE_UINT64 = 9,
    E_HVN_TYPE_FLOAT32 = 10,
    E_HVN_TYPE_FLOAT64 = 11,
    E_HVN_TYPE_BOOL = 12,
    E_HVN_TYPE_DATE = 13,
    E_HVN_TYPE_TIME = 14,
    E_HVN_TYPE_DATETIME = 15,
    E_HVN_TYPE_HVN_REAL = 16,
    E_HVN_TYPE_BUFFER_ASCII_STRING = 17,
    E_HVN_TYPE_BUFFER_QAVIN_STRING = 18,
    E_HVN_TYPE_BUFFER_BINARY = 19,
    E_HVN_TYPE_BUFFER_NAME_LIST = 20,
    E_HVN_TYPE_BUFFER_TIME_LIST = 21,
    E_HVN_TYPE_BUFFER_DATE_TIME_LIST = 22,
    E_HVN_TYPE_BUFFER_REAL_LIST = 23,
    E_HVN_TYPE_BUFFER_DOUBLE_LIST = 24,
    E_HVN_TYPE_BUFFER_INTEGER_LIST = 25,
    E_HVN_TYPE_BUFFER_LONG_LIST = 26,
    E_HVN_TYPE_BUFFER_MAP = 27,
    E_HVN_TYPE_BUFFER_MAP_FIELDLIST = 28,
    E_HVN_TYPE_BUFFER_DATE_LIST = 29,
    E_HVN_TYPE_BUFFER_ELEMENT_LIST = 30,
    // Number of codes 0..30.
    E_HVN_BASE_TYPE_HVN_TYPE_MAX = 31,
};

// The wire-format type a value of the dictionary type is encoded with:
// integers as INTEGER or UNSIGNED_INTEGER (bools and enumerations unsigned),
// both floating-point widths as FLOAT, the real as REAL, date and time types
// as themselves, the text and binary buffers as BUFFER, the symbol list and
// both map types as MAP, the other lists as VECTOR and the element list as
// ELEMENT_LIST. NO_DATA and codes outside 0..30 give ZNQB_DATA_DT_UNKNOWN.
znqbTypes HVN_type_to_znqb_type(HVNDataType type);

// The enumerator's name without its "E_HVN_TYPE_" prefix ("INT8",
// "BUFFER_MAP_FIELDLIST"); null for a code outside 0..30.
const char* hvn_type_name(HVNDataType type);

// The code of a name as hvn_type_name gives it (compared byte for byte);
// false when no code has that name.
bool hvn_type_from_name(std::string_view name, HVNDataType& type);

#endif  // HVN_HVNDATATYPE_H
