// Decimal text to numbers, as the field types read element text.
//
// Each reader skips leading white space, takes one optional sign and reads
// digits up to the first other character; the rest of the text is ignored.
// It returns false, with value 0, when no digit was read. Results saturate
// at the limits of their width; the unsigned reader negates a value written
// with a leading minus modulo 2^64, unless its digits overflow 64 bits, which
// saturates ("-18446744073709551615" is 1, "-18446744073709551616" the
// maximum). The same on every platform and in every locale.

#ifndef FIELDTYPES_DECIMALTEXT_H
#define FIELDTYPES_DECIMALTEXT_H

#include <cstdint>

#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class DecimalText {
public:
    static bool to_int32(const char* text, int32_t& value);
    static bool to_int64(const char* text, int64_t& value);
    static bool to_uint64(const char* text, uint64_t& value);
    // A decimal floating-point number ("1.5", "-2e-3", "inf", "nan"); beyond the double range it
    // gives infinity or zero with the sign written.
    static bool to_double(const char* text, double& value);
    // As above; *end is set behind the number read (at text when none).
    static bool to_double(const char* text, double& value, const char** end);
    // The double rounded to single precision; beyond the float range it gives
    // infinity with the double's sign.
    static float to_float(double value);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_DECIMALTEXT_H
