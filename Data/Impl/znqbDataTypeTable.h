// The constant tables through which values are coded by type code.

#ifndef DATA_IMPL_ZNQBDATATYPETABLE_H
#define DATA_IMPL_ZNQBDATATYPETABLE_H

#include "Data/Impl/znqbTypes.h"

// One row per type code 0..40, indexed by the code. Rows without a coder
// refuse: encode gives ZNQB_RET_UNSUPPORTED_ENCODE_TYPE, decode and extract
// ZNQB_RET_UNSUPPORTED_DECODE_TYPE (NO_DATA codes nothing and succeeds).
extern const znqbDataTypeEntry znqbDataTypeTable[ZNQB_DATA_TYPE_TABLE_SIZE];

// Writers of pre-encoded data, indexed by length class 0..3.
extern const znqbPreEncodedEntry znqbPreEncodedTable[4];

// The row for a type code, or null for a code outside the table.
inline const znqbDataTypeEntry* znqbDataTypeRow(unsigned type) {
    return type < ZNQB_DATA_TYPE_TABLE_SIZE ? &znqbDataTypeTable[type] : nullptr;
}

// The length class of a type code as the table gives it (ZNQB_LENGTH_CLASS_NONE
// for codes without a row), without a memory read.
inline uint8_t _znqbLengthClass(unsigned type) {
    if (type >= ZNQB_DATA_DT_INTEGER && type < ZNQB_DATA_DT_BUFFER) {
        return ZNQB_LENGTH_CLASS_PRIMITIVE;
    }
    if (type == ZNQB_DATA_DT_BUFFER) {
        return ZNQB_LENGTH_CLASS_BUFFER;
    }
    if (type >= ZNQB_DATA_DT_OPAQUE && type <= ZNQB_DATA_DT_SERIES) {
        return ZNQB_LENGTH_CLASS_CONTAINER;
    }
    return ZNQB_LENGTH_CLASS_NONE;
}

#endif  // DATA_IMPL_ZNQBDATATYPETABLE_H
