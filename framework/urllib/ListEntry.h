#pragma once

#include <cstdint>
#include <string>

#include "framework/urllib/FileDate.h"

namespace URLLIB {

// Kinds of listing entries.
enum : int32_t {
    kEntryNameOnly = 0,  // from a names-only listing
    kEntryFile = 1,
    kEntryDirectory = 2,
    kEntryLink = 3,
};

// One entry of a parsed FTP listing, in a chain that the listing's receiver
// owns and frees with urllib_free_listing.
struct ListEntry {
    int32_t type = kEntryNameOnly;
    std::string name;  // for a link, the text before " -> "
    int64_t size = 0;  // 0 for directories and names-only entries
    FileDate date;     // all zero for names-only entries
    ListEntry* next = nullptr;
};

}  // namespace URLLIB
