#pragma once
// Texts of the row_start and row_count attributes of the record-retrieving
// requests, and what becomes of each.
#include <cstdint>

namespace httptest {

struct RowText {
    const char* text;
    bool accepted;
    std::uint32_t value;  // when accepted
};

inline const RowText kRowTexts[] = {
    {"0", true, 0},           {"7", true, 7},
    {" 12 ", true, 12},       {"4294967295", true, 4294967295u},
    {"-1", false, 0},         {"+3", false, 0},
    {"4294967296", false, 0}, {"99999999999999999999", false, 0},
    {"12abc", false, 0},      {"abc", false, 0},
    {"1.5", false, 0},        {"", false, 0},
    {" ", false, 0},
};

}  // namespace httptest
