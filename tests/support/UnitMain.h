#pragma once

// The main of a test program that holds the cases of several units (see
// kpx_gtest in cmake/KPX.cmake). Besides every GoogleTest flag it takes the
// filter "unit:<name>", which selects the cases defined in that unit's
// sources; cases defined elsewhere (a header, say) count to the program's
// first unit, so that each case belongs to exactly one.

namespace kpxtest {

// One source of a unit, as the program's generated table lists them: the
// unit's name and the source's path from the top of the repository (the
// file GoogleTest records for a case). Ends with a null entry.
struct UnitSource {
    const char* unit;
    const char* file;
};

extern const UnitSource kUnitSources[];

}  // namespace kpxtest
