// Set transforms: values carried as a difference from a base (DELTA), divided
// by a power of ten (SCALE) or left out when equal to a base (SUBSTITUTE),
// reached only through znqbSetTransformTable by transform id. Encoders write
// the value record to transmit into a 40-byte value area (SUBSTITUTE writes
// nothing); decoders write the restored value's standard encoding into the
// field's znqbEncBuffer, normally inline in its _pad. No transform keeps
// state or allocates.

#ifndef DATA_IMPL_ZNQBINTTRANSFORMS_H
#define DATA_IMPL_ZNQBINTTRANSFORMS_H

#include "Data/Impl/znqbSetTypes.h"
#include "Data/Impl/znqbTypes.h"

// Encode slot: (base record, or znqbEncBuffer of it; or for SCALE the
// address of the one-byte format value), (current value record or its
// encoding), (value area for the transmitted record).
typedef znqbRet (*znqbTransformEncodeFunc)(const void* base, const void* current, void* out);
// Decode slot: (base as above), (the transmitted value as the row's set
// decoder gave it), (the field's encData).
typedef znqbRet (*znqbTransformDecodeFunc)(const void* base, const znqbEncBuffer* transmitted,
                                           znqbEncBuffer* out);

struct znqbSetTransformRow {
    uint64_t transformType;
    znqbTransformEncodeFunc encodeDataData;
    znqbTransformEncodeFunc encodeDataEncoded;
    znqbTransformEncodeFunc encodeEncodedData;
    znqbTransformEncodeFunc encodeEncodedEncoded;
    znqbTransformDecodeFunc decodeData;
    znqbTransformDecodeFunc decodeEncoded;
    const char* name;  // null for an unassigned id
};

extern const znqbSetTransformRow znqbSetTransformTable[ZNQB_SET_TRANSFORM_COUNT];

// The row of a transform id; ids beyond the table get the row of an
// unassigned id, so that they are refused like one.
const znqbSetTransformRow* _znqbSetTransformRow(unsigned id);

// Kinds by id range, as the field list classifies rows.
inline bool _znqbIsScaleTransform(unsigned id) {
    return id >= 11 && id <= 20;
}
inline bool _znqbIsSubstituteTransform(unsigned id) {
    return (id >= 21 && id <= 32) || (id >= 51 && id <= 62);
}

// Reads a time whose top value bit is a sign (the transmitted difference of
// DELTA_OPT_TIME): precision from the tag, the value sign-extended from
// 3 + 8n bits. A one-byte encoding returns its code.
znqbRet _znqbDecodeSignedTime(const znqbEncBuffer* pEncData, znqbTime* pTime);

#endif  // DATA_IMPL_ZNQBINTTRANSFORMS_H
