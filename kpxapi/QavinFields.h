#pragma once

// Conversion of the QAVIN text fields (data type 18) of a received message to
// UTF-8 before they are written into SOAP XML, and of UTF-8 into one of the
// named character sets.
//
// Only fields of type 18 with a buffer of length L > 0 are touched, and of
// those only the descriptor: the field gets a new block of 6 * L bytes
// holding the converted text, its length is set to the bytes written, and
// the old block is released. A conversion that yields nothing leaves the
// field exactly as it was. Nothing is logged, printed or thrown. Runs on the
// caller's thread over a message only that thread holds.

#include <cstdint>
#include <string>

#include "kpxapi/t_dbe_global_field.h"

namespace KPXAPI {

// Character-set codes.
constexpr int CHARSET_UNKNOWN = 0;
constexpr int CHARSET_VANQ = 1;
constexpr int CHARSET_ISO2022J = 2;
constexpr int CHARSET_ISO2022C = 3;
constexpr int CHARSET_UTF8 = 4;
constexpr int CHARSET_SHIFTJIS = 5;
constexpr int CHARSET_BIG5 = 6;

// "VANQ", "ISO2022J", "ISO2022C", "UTF8", "ShiftJIS", "Big5" compared without
// regard to case; 0 for any other name or null.
int charset_code(const char* name);
// The name of a code; "UNKNOWN" outside 1 to 6.
std::string charset_name(int code);

// to_utf8: QAVIN to UTF-8 (the charset is not used); otherwise UTF-8 to the
// named set.
void convert_qavin_fields(t_dbe_global_field_vector& fields, bool to_utf8, const char* charset);
void convert_qavin_fields_by_code(t_dbe_global_field_vector& fields, bool to_utf8, int code);

// Text with an ESC byte before its first NUL is decoded as QAVIN and written
// as UTF-8 into out (at most capacity bytes, no terminator). Returns the bytes
// written; 0 when nothing was converted (no escape sequence, text that does
// not decode, output too small, missing buffers).
uint32_t qavin_to_utf8(char* out, uint32_t capacity, const char* text, uint32_t length);

// UTF-8 text written in the set of `code` (1, 2, 3, 5 or 6) into out, which
// holds capacity bytes (room for a terminating zero included). Returns the
// bytes written; 0 when nothing was converted (codes 0 and 4, invalid UTF-8,
// output too small, missing buffers).
uint32_t utf8_to_charset(char* out, uint32_t capacity, const char* text, uint32_t length, int code);

}  // namespace KPXAPI
