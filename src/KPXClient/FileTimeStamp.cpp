/*
 * Answers questions about local files: their size, their last-write minute in UTC, and the order
 * of two minute stamps. Both file queries go through one helper that opens the file, reads size,
 * time and kind from the open descriptor and closes it again, so a file that cannot be opened
 * counts as absent.
 */
#include "src/KPXClient/FileTimeStamp.h"

#include <tuple>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace PLUV {

namespace {

// Size, time and kind of a file opened for reading; false when it cannot be
// opened or read.
bool stat_file(const std::string& path, std::uint64_t* size, std::int64_t* modified,
               bool* regular) {
    platform::FileSystem& files = platform::FileSystem::system();
    int fd = -1;
    // A nonzero return means the open failed, so there is no descriptor to close.
    if (files.open_read(path.c_str(), &fd) != 0) {
        return false;
    }
    const bool ok = files.stat_times(fd, size, modified, regular) == 0;
    // Closed whether or not the stat succeeded.
    files.close(fd);
    return ok;
}

}  // namespace

std::uint64_t get_file_size(const std::string& path) {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool regular = false;
    // A failed stat gives 0, the same as an empty file.
    return stat_file(path, &size, &modified, &regular) ? size : 0;
}

bool get_file_time(const std::string& path, FileTimeStamp& stamp) {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool regular = false;
    if (!stat_file(path, &size, &modified, &regular) || !regular) {
        return false;
    }
    // Only year to minute are kept, so two writes within one minute give equal stamps.
    const platform::CalendarTime utc = platform::Clock::utc(modified);
    stamp.year = static_cast<std::uint16_t>(utc.year);
    stamp.month = static_cast<std::uint8_t>(utc.month);
    stamp.day = static_cast<std::uint8_t>(utc.day);
    stamp.hour = static_cast<std::uint8_t>(utc.hour);
    stamp.minute = static_cast<std::uint8_t>(utc.minute);
    return true;
}

bool is_earlier(const FileTimeStamp& a, const FileTimeStamp& b) {
    // Tuples compare member by member, so year decides first: year 5 month 12 is earlier than year
    // 6 month 1.
    return std::make_tuple(a.year, a.month, a.day, a.hour, a.minute) <
           std::make_tuple(b.year, b.month, b.day, b.hour, b.minute);
}

}  // namespace PLUV
