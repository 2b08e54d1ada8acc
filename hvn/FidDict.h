// One entry of the field dictionary.

#ifndef HVN_FIDDICT_H
#define HVN_FIDDICT_H

#include <cstdint>
#include <string>

#include "hvn/HVNDataType.h"

namespace HVN_DATADICTIONARY {

// An entry stays valid until DataDictionary::clean_up; callers keep none
// across calls.
struct FidDict {
    int16_t fid;       // the field id
    HVNDataType type;  // the data type of the field's value
    std::string name;  // the acronym, also the field's XML element name
};

}  // namespace HVN_DATADICTIONARY

#endif  // HVN_FIDDICT_H
