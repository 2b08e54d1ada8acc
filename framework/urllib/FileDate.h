#pragma once

#include <cstdint>

namespace URLLIB {

// A date to the minute, as an FTP listing gives it; all zero when unknown.
struct FileDate {
    uint16_t year = 0;
    uint8_t month = 0;  // 1 to 12
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;

    bool operator==(const FileDate& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour &&
               minute == o.minute;
    }
    bool operator!=(const FileDate& o) const { return !(*this == o); }
};

}  // namespace URLLIB
