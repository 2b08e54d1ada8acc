// The set encodings: compact forms of values inside set blocks, found by
// encoding id through znqbSetEncoderTable. An encoder writes a value in the
// row's set form at the encode cursor; a decoder reads a set form at the
// decode cursor and gives the value back in its standard encoded form
// (leading bytes the set form leaves out are rebuilt in the output's _pad).
// Encoders refuse a value that does not fit with ZNQB_RET_SET_LENGTH_EXCEEDED
// or ZNQB_RET_SET_VALUE_MISMATCH (the field list then tries the slot's next
// row); decoders never read past the set data.

#ifndef DATA_IMPL_ZNQBINTSETPRIMITIVES_H
#define DATA_IMPL_ZNQBINTSETPRIMITIVES_H

#include "Data/Impl/znqbSetTypes.h"
#include "Data/Impl/znqbTypes.h"

// Encoder: (iterator at the top level or in ZNQB_EIS_SET_DATA or _NONE, the
// row, the value record of the row's encoding).
typedef znqbRet (*znqbSetEncodeFunc)(znqbEncodeIterator* iter, const znqbSetEncoding* row,
                                     const void* value);
// Decoder: (iterator with the cursor on the set form, the row, output).
typedef znqbRet (*znqbSetDecodeFunc)(znqbDecodeIterator* iter, const znqbSetEncoding* row,
                                     znqbEncBuffer* out);

struct znqbSetEncoderEntry {
    uint32_t encodingType;
    uint32_t maxSize;       // informational
    int8_t preEncodedForm;  // znqbPreEncodedTable row copying a pre-encoded value, or -1
    znqbSetEncodeFunc encode;
    znqbSetDecodeFunc decode;
    uint8_t carriesCode;  // 1: the encoding has a form for a primitive code
    const char* name;
};

extern const znqbSetEncoderEntry znqbSetEncoderTable[ZNQB_SET_ENCODING_COUNT];

// The table row of an encoding id, or null beyond the table.
inline const znqbSetEncoderEntry* _znqbSetEncoderRow(unsigned id) {
    return id < ZNQB_SET_ENCODING_COUNT ? &znqbSetEncoderTable[id] : nullptr;
}

// Writes primitive code `code` in the form the row's encoding has for it:
// nothing for ACTUAL_PRIMITIVE_CODE (the code must be the fixed one), 0x00 or
// 0x80 0x01 code for buffer forms and for the code encoding on a BUFFER row,
// one byte otherwise. ZNQB_RET_SET_VALUE_MISMATCH for an encoding without a
// code form.
znqbRet _znqbEncodeSetCode(znqbEncodeIterator* iter, const znqbSetEncoding* row, znqbCode code);

// Where set values at the decode cursor must end: the open set block's
// values, else the current level's end.
unsigned char* _znqbSetDecodeEnd(const znqbDecodeIterator* iter);

#endif  // DATA_IMPL_ZNQBINTSETPRIMITIVES_H
