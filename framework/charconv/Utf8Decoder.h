#pragma once

// Decoding of UTF-8 into UCS-2.

#include <cstdint>

#include "framework/charconv/CharconvResults.h"

// Decodes src_len bytes of UTF-8 at src into dst, which holds dst_capacity
// 16-bit units. Only one-, two- and three-byte sequences exist in UCS-2;
// overlong forms, surrogate code points and four-byte sequences are invalid.
//
// Returns the number of units written, followed by a zero unit, or
//   kCharconvInvalid (-1): an invalid or cut-off sequence (dst then holds a
//     zero-terminated prefix of the text before it);
//   kCharconvNoRoom (-2): dst or src null or dst_capacity below 2 (nothing is
//     written), or the text does not fit with its terminating zero (dst holds
//     the zero-terminated prefix that fits).
// Keeps no state; safe on any thread.
int utf8_to_ucs2(uint16_t* dst, int32_t dst_capacity, const char* src, int32_t src_len);
