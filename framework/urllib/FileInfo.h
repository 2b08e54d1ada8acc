#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/urllib/FileDate.h"

namespace URLLIB {

// One entry of a caller's name map, filled from a listing.
struct FileInfo {
    int32_t type = 0;  // as ListEntry::type
    std::string name;
    int64_t size = 0;
    FileDate date;
};

// Listing entries by name.
typedef std::map<std::string, FileInfo> FileMap;

}  // namespace URLLIB
