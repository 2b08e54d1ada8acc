/*
 * Maps each data-type code to its name and wire type through one table indexed by code. The
 * lookups by code check the range first and give ZNQB_DATA_DT_UNKNOWN or null outside 0..30. The
 * lookup by name compares against each row in turn.
 */
#include "hvn/HVNDataType.h"

namespace {

struct TypeRow {
    const char* name;
    znqbTypes wire;
};

// Indexed by code.
constexpr TypeRow kTypes[E_HVN_BASE_TYPE_HVN_TYPE_MAX] = {
    {"NO_DATA", ZNQB_DATA_DT_UNKNOWN},
    {"INT8", ZNQB_DATA_DT_INTEGER},
    {"INT16", ZNQB_DATA_DT_INTEGER},
    {"INT32", ZNQB_DATA_DT_INTEGER},
    {"INT64", ZNQB_DATA_DT_INTEGER},
    {"UINT8", ZNQB_DATA_DT_UNSIGNED_INTEGER},
    {"UINT16", ZNQB_DATA_DT_UNSIGNED_INTEGER},
    {"UINT32", ZNQB_DATA_DT_UNSIGNED_INTEGER},
    {"UINT32_ENUM", ZNQB_DATA_DT_UNSIGNED_INTEGER},
    {"UINT64", ZNQB_DATA_DT_UNSIGNED_INTEGER},
    {"FLOAT32", ZNQB_DATA_DT_FLOAT},
    {"FLOAT64", ZNQB_DATA_DT_FLOAT},
    {"BOOL", ZNQB_DATA_DT_UNSIGNED_INTEGER},
    {"DATE", ZNQB_DATA_DT_DATE},
    {"TIME", ZNQB_DATA_DT_TIME},
    {"DATETIME", ZNQB_DATA_DT_DATETIME},
    {"HVN_REAL", ZNQB_DATA_DT_REAL},
    {"BUFFER_ASCII_STRING", ZNQB_DATA_DT_BUFFER},
    {"BUFFER_QAVIN_STRING", ZNQB_DATA_DT_BUFFER},
    {"BUFFER_BINARY", ZNQB_DATA_DT_BUFFER},
    {"BUFFER_NAME_LIST", ZNQB_DATA_DT_MAP},
    {"BUFFER_TIME_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_DATE_TIME_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_REAL_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_DOUBLE_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_INTEGER_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_LONG_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_MAP", ZNQB_DATA_DT_MAP},
    {"BUFFER_MAP_FIELDLIST", ZNQB_DATA_DT_MAP},
    {"BUFFER_DATE_LIST", ZNQB_DATA_DT_VECTOR},
    {"BUFFER_ELEMENT_LIST", ZNQB_DATA_DT_ELEMENT_LIST},
};

// Guards the table index: a value cast from an int outside 0..30 is rejected here rather than read
// past the table.
bool known(HVNDataType type) {
    return type >= E_HVN_TYPE_NO_DATA && type < E_HVN_BASE_TYPE_HVN_TYPE_MAX;
}

}  // namespace

znqbTypes HVN_type_to_znqb_type(HVNDataType type) {
    // For example, E_HVN_TYPE_BOOL gives ZNQB_DATA_DT_UNSIGNED_INTEGER.
    return known(type) ? kTypes[type].wire : ZNQB_DATA_DT_UNKNOWN;
}

const char* hvn_type_name(HVNDataType type) {
    return known(type) ? kTypes[type].name : nullptr;
}

bool hvn_type_from_name(std::string_view name, HVNDataType& type) {
    // A byte-for-byte scan over 31 rows, so "int32" finds nothing and only "INT32" matches code 3.
    for (int code = 0; code < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++code) {
        if (name == kTypes[code].name) {
            type = static_cast<HVNDataType>(code);
            return true;
        }
    }
    return false;
}
