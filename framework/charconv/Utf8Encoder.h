#pragma once

// Encoding of UTF-16 units into UTF-8.

#include <cstdint>

#include "framework/charconv/CharconvResults.h"

// Writes `count` units of src as UTF-8 into dst, which holds dst_capacity
// bytes; no terminating zero is added. A surrogate pair becomes one four-byte
// sequence; a lone surrogate becomes U+FFFD.
//
// Returns the number of bytes written, or kCharconvNoRoom (-2) when the text
// does not fit, dst is null or src is null with a positive count (what fitted
// may have been written). Keeps no state; safe on any thread.
int ucs2_to_utf8(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity);
