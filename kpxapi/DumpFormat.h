#pragma once

// Line forms shared by the message dumps: "label: value" lines, each ended by
// a line end; 32-bit and 16-bit numbers unsigned unless a message says
// otherwise; flags as "true"/"false".

#include <cstdint>
#include <ostream>

namespace KPXAPI {

inline const char* bool_text(bool value) {
    return value ? "true" : "false";
}

// A time of seconds since 1970 as local "%Y-%m-%d %H:%M:%S" after "label: ".
// -1, or a value that has no local time, gives "label (invalid time): " and
// the raw number.
void dump_time(std::ostream& os, const char* label, int64_t seconds);

}  // namespace KPXAPI
