#pragma once

#include <cstdint>
#include <string>

#include "framework/urllib/FileDate.h"

namespace PLUV {

// A file date to the minute (year, month, day, hour, minute; no seconds), as
// FTP listings give them.
typedef URLLIB::FileDate FileTimeStamp;

// The size of a local file, or 0 when it cannot be opened.
std::uint64_t get_file_size(const std::string& path);

// The last-write time of a local plain file as UTC calendar time, truncated
// to the minute. False when the file cannot be opened, is not a plain file
// (a directory, say) or its time cannot be read.
bool get_file_time(const std::string& path, FileTimeStamp& stamp);

// True when a is strictly earlier than b (year, month, day, hour, minute).
bool is_earlier(const FileTimeStamp& a, const FileTimeStamp& b);

}  // namespace PLUV
