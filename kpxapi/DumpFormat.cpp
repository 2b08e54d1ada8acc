/*
 * Writes a seconds count as a labelled local date-time line, or the raw number when it cannot.
 */
#include "kpxapi/DumpFormat.h"

#include <ctime>

namespace KPXAPI {

void dump_time(std::ostream& os, const char* label, int64_t seconds) {
    char text[64];
    struct tm local;
    const time_t t = static_cast<time_t>(seconds);
    // strftime returns 0 when the text does not fit in 64 bytes.
    if (seconds != -1 && localtime_r(&t, &local) != nullptr &&
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) != 0) {
        os << label << ": " << text << '\n';
        return;
    }
    os << label << " (invalid time): " << seconds << '\n';
}

}  // namespace KPXAPI
