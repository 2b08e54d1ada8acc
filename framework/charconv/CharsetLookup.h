#pragma once

// Lookups into the generated tables of CharsetTables.h.

#include <cstdint>

#include "framework/charconv/CharsetTables.h"

namespace charconv {

// A 94x94 set: row and column are 0 to 93. Unassigned cells give U+FFFD.
inline uint16_t jisx0208_char(unsigned row, unsigned col) {
    return kJisX0208Cells[kJisX0208Rows[row] + col];
}
inline uint16_t cns1_char(unsigned row, unsigned col) {
    return kCns1Cells[kCns1Rows[row] + col];
}
inline uint16_t cns2_char(unsigned row, unsigned col) {
    return kCns2Cells[kCns2Rows[row] + col];
}

// Code unit -> code in a table of 1 << kShift entries per page.
template <unsigned kShift, class T>
inline T paged_lookup(const uint16_t* index, const T* pages, uint16_t u) {
    constexpr unsigned kMask = (1u << kShift) - 1;
    return pages[(static_cast<unsigned>(index[u >> kShift]) << kShift) | (u & kMask)];
}

// Coded characters: set number in the high byte and the byte in the low byte,
// or a double-byte code (GL form 0x2000-0x7FFF, CNS plane 1 in GR form from
// 0xA000).
constexpr uint16_t kCodedUnmappable = 0x0B7F;
constexpr uint16_t kCodedRawDel = 0x007F;
constexpr uint8_t kDroppedLowByte = 0xA0;
constexpr uint8_t kUnmappableByte = 0x7F;

inline uint16_t iso2022j_coded(uint16_t u) {
    return paged_lookup<kIso2022jShift>(kIso2022jIndex, kIso2022jPages, u);
}
inline uint16_t iso2022c_coded(uint16_t u) {
    return paged_lookup<kIso2022cShift>(kIso2022cIndex, kIso2022cPages, u);
}
inline uint8_t vanq_byte(uint16_t u) {
    return paged_lookup<kVanqShift>(kVanqIndex, kVanqPages, u);
}
inline uint16_t shiftjis_code(uint16_t u) {
    return paged_lookup<kShiftjisShift>(kShiftjisIndex, kShiftjisPages, u);
}
inline uint16_t big5_code(uint16_t u) {
    return paged_lookup<kBig5Shift>(kBig5Index, kBig5Pages, u);
}

}  // namespace charconv
