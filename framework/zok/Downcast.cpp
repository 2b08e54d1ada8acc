#include "framework/zok/Downcast.h"

#include <limits>

#include "framework/zok/CriticalError.h"

namespace zok {

namespace {

template <typename Target>
const char* TypeName();
template <>
const char* TypeName<int>() {
    return "int";
}
template <>
const char* TypeName<unsigned int>() {
    return "unsigned int";
}

}  // namespace

// Only values in the target's range pass: a 64-bit value above it (2^64 - 1
// included, which would come back from a signed target as -1) wraps.
template <typename Target>
Target Downcast(std::uint64_t value, const char* info) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Target>::max())) {
        CriticalError error("Downcast caused variable wraparound casting from ");
        error << "unsigned __int64"
              << " to " << TypeName<Target>() << " info: " << info;
        throw error;
    }
    return static_cast<Target>(value);
}

template int Downcast<int>(std::uint64_t value, const char* info);
template unsigned int Downcast<unsigned int>(std::uint64_t value, const char* info);

}  // namespace zok
