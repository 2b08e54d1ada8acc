// Text to and from the value records of the ZNQB primitive types, as the
// element-list, order-book and map field types read and write field values.

#ifndef FIELDTYPES_PRIMITIVETEXT_H
#define FIELDTYPES_PRIMITIVETEXT_H

#include <cstdint>
#include <string>

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

// The value record of any primitive type 33..40.
union PrimitiveValue {
    int64_t integer;
    uint64_t unsigned_integer;
    double floating;
    znqbReal real;
    znqbDate date;
    znqbTime time;
    znqbDateTime date_time;
    QelBuffer buffer;
};

class PrimitiveText {
public:
    // Reads text into value as a primitive of type (33..40); a BUFFER's
    // bytes go into storage, which value.buffer then points at. The empty
    // text gives the type's zero (an empty buffer). Refused (false): a
    // non-empty text that holds no value of the type (a FLOAT text must end
    // with the number), and any other type.
    //  - INTEGER: signed decimal, saturating; UNSIGNED_INTEGER: unsigned
    //    decimal, saturating (a leading minus negates modulo 2^64);
    //  - REAL, DATE, TIME, DATETIME: the codec's text conversions;
    //  - BUFFER: the bytes, each "(0xHH)" (two hexadecimal digits) taken as
    //    the one byte it names.
    static bool from_text(uint8_t type, const char* text, PrimitiveValue& value,
                          std::string& storage);

    // The text of one encoded primitive of type (33..40) as the codec writes
    // it (a BUFFER's bytes as they are); empty for a primitive code, a
    // decoding failure, empty data or another type.
    static std::string to_text(const znqbEncBuffer& encoded, uint8_t type);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_PRIMITIVETEXT_H
