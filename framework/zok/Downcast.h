#pragma once

#include <cstdint>

namespace zok {

// Narrows a 64-bit size to the 32-bit integer `Target` (int or unsigned int).
// A value the target cannot hold throws zok::CriticalError
// "ERROR: Critical: Downcast caused variable wraparound casting from
// unsigned __int64 to <target> info: <info>".
template <typename Target>
Target Downcast(std::uint64_t value, const char* info);

extern template int Downcast<int>(std::uint64_t value, const char* info);
extern template unsigned int Downcast<unsigned int>(std::uint64_t value, const char* info);

}  // namespace zok
