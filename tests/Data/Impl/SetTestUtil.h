// Building set definitions and databases in tests.

#ifndef TESTS_DATA_IMPL_SETTESTUTIL_H
#define TESTS_DATA_IMPL_SETTESTUTIL_H

#include <cstring>
#include <vector>

#include "Data/Impl/znqbSetTypes.h"

namespace codectest {

// A row of a set definition; the defaults are a required field that ends
// the set.
inline znqbSetEncoding setRow(int32_t fieldId, uint8_t dataType, uint8_t encoding,
                              uint64_t bitValue = 0, uint8_t bitCount = 0, int16_t nextRow = -1,
                              uint16_t absentRow = ZNQB_SET_ROW_NONE) {
    znqbSetEncoding row;
    std::memset(static_cast<void*>(&row), 0, sizeof(row));
    row.fieldId = fieldId;
    row.dataType = dataType;
    row.encodingTypeEnum = encoding;
    row.bitValue = bitValue;
    row.bitCount = bitCount;
    row.nextRow = nextRow;
    row.absentRow = absentRow;
    return row;
}

// The absent row of a slot.
inline znqbSetEncoding absentRow(int32_t fieldId, uint64_t bitValue, uint8_t bitCount,
                                 int16_t nextRow) {
    znqbSetEncoding row = setRow(fieldId, 0, ZNQB_SET_NONE, bitValue, bitCount, nextRow);
    row.setDataMasks = ZNQB_SET_DEF_ABSENT;
    return row;
}

// One set definition with its rows, and a database of set definitions.
struct TestSet {
    TestSet(std::vector<znqbSetEncoding> r, uint8_t layout, uint32_t bitmapBits,
            uint32_t maxEncodedSize = 0)
        : rows(std::move(r)) {
        std::memset(static_cast<void*>(&def), 0, sizeof(def));
        def.numEncodings = static_cast<uint16_t>(rows.size());
        def.numFields = static_cast<uint16_t>(rows.size());
        def.maxEncodedSize = maxEncodedSize;
        def.bitmapBits = bitmapBits;
        def.setEncodings = rows.data();
        def.setDataLayout = layout;
    }
    std::vector<znqbSetEncoding> rows;
    znqbSetDef def;
};

struct TestDatabase {
    void add(int16_t setId, const TestSet& set) {
        if (defs.size() <= static_cast<size_t>(setId)) {
            defs.resize(setId + 1, nullptr);
        }
        defs[setId] = &set.def;
        db.setDefs = defs.data();
        db.numSetDefs = static_cast<uint16_t>(defs.size());
    }
    std::vector<const znqbSetDef*> defs;
    znqbSetDefDB db = {nullptr, 0};
};

}  // namespace codectest

#endif  // TESTS_DATA_IMPL_SETTESTUTIL_H
