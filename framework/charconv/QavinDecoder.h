#pragma once

// Decoding of QAVIN text, the system's multilingual 8-bit code built on
// ISO 2022, into UCS-2.

#include <cstdint>

#include "framework/charconv/CharconvResults.h"

// Language codes reported by qavin_to_ucs2.
constexpr uint16_t kQavinLanguageNone = 0;  // no language-bound set, or both languages
constexpr uint16_t kQavinLanguageJapanese = 17;
constexpr uint16_t kQavinLanguageChinese = 1028;

// Decodes src_len bytes of QAVIN text at src into dst, which holds dst_capacity
// 16-bit units. Text that begins with ESC % 0 is decoded as UTF-8 by
// utf8_to_ucs2 from its fourth byte on; any other text as ISO 2022 from the
// initial designations and invocations (QavinSets.h).
//
// Characters without a mapping become *replacement (U+FFFD when replacement is
// null). When replaced is not null it receives 1 if that happened, else 0.
// When language is not null it receives kQavinLanguageJapanese for text whose
// characters came only from the Japanese sets besides language-neutral ones,
// kQavinLanguageChinese for only the Chinese sets, else kQavinLanguageNone;
// UTF-8 text leaves *language untouched.
//
// Returns the number of units written, followed by a zero unit, or
//   kCharconvInvalid (-1): an unrecognised escape sequence, a byte that no set
//     in force holds, or a double-byte character cut off or out of range;
//   kCharconvNoRoom (-2): dst_capacity below 2 (nothing is written), dst or src
//     null (nothing is written), or an output that does not fit with its zero.
// Every other failure leaves a zero-terminated prefix of the decoded text in
// dst; replaced and language are stored on failure too. Each input byte gives
// at most two units. Keeps no state; safe on any thread.
int qavin_to_ucs2(const char* src, int32_t src_len, uint16_t* dst, int32_t dst_capacity,
                  const uint16_t* replacement = nullptr, int* replaced = nullptr,
                  uint16_t* language = nullptr);
