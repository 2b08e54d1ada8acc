#pragma once

// Encoders from UCS-2 into VANQ, the Japanese and Chinese profiles of QAVIN
// (ISO2022J, ISO2022C), Shift_JIS and Big5.

#include <cstdint>

#include "framework/charconv/CharconvResults.h"

// flags bit 0: an underscore followed by p, r, t, u or w becomes the one VANQ
// byte that stands for the pair (0xD0, 0xA4, 0xB4, 0xF0, 0xA6).
constexpr uint32_t kEncodeUnderscorePairs = 1;

// The three QAVIN encoders write `count` units of src into dst, which holds
// dst_capacity bytes including the terminating zero. Characters without a
// mapping become *replacement (0x7F when replacement is null); when replaced
// is not null it receives 1 if that happened, else 0. Private-use characters
// U+F000 to U+F43F are written as nothing.
//
// ISO2022J and ISO2022C start every call from the initial designations and
// invocations (QavinSets.h) and write no sequence at the start or the end, so
// qavin_to_ucs2 decodes the output back to the same text. The controls SO, SI,
// ESC, SS2 and SS3 in the text have no mapping there, as the decoder would read
// them as shifts or escapes.
//
// Returns the number of bytes written, followed by a zero byte, or
//   kCharconvNoRoom (-2): the output does not fit (dst holds the zero-terminated
//     bytes that fit, possibly ending inside a character's escape sequences),
//     dst_capacity below 1 or dst null (nothing is written), src null with a
//     positive count;
//   kCharconvInternalFailure (-3): a coded character without a set to write it,
//     which the tables never produce.
// Keep no state; safe on any thread.
int ucs2_to_iso2022j(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                     const char* replacement = nullptr, int* replaced = nullptr,
                     uint32_t flags = 0);
int ucs2_to_iso2022c(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                     const char* replacement = nullptr, int* replaced = nullptr,
                     uint32_t flags = 0);
int ucs2_to_vanq(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                 const char* replacement = nullptr, int* replaced = nullptr, uint32_t flags = 0);

// Shift_JIS and Big5 take the same arguments without flags and write each
// character whole or not at all. They return the number of bytes written,
// followed by a zero byte, or kCharconvNoRoom when not every unit fits (or on
// the bad buffers above).
int ucs2_to_shiftjis(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                     const char* replacement = nullptr, int* replaced = nullptr);
int ucs2_to_big5(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                 const char* replacement = nullptr, int* replaced = nullptr);
