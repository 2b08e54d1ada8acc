/*
 * Wrappers for the charset tests. decode and encode fill a buffer with a fixed non-zero pattern,
 * run one converter, then recover the output up to its terminating zero. Out-parameters start at
 * sentinels, so a test can tell a field the converter wrote from one it left alone. call_encoder
 * gives all five encoders one signature. The hex overloads format bytes and code units so that
 * failed comparisons are readable.
 */
#pragma once

// Calls the converters on fresh buffers and checks the zero termination that
// every return promises.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/charconv/CharsetEncoders.h"
#include "framework/charconv/QavinDecoder.h"

namespace charconv_test {

// Non-zero fills mean that any zero found in the buffer was written by the converter.
constexpr uint16_t kUnitFill = 0xCCCC;
constexpr char kByteFill = '\xCC';
// Sentinel starting values for the out-parameters; a test that still sees one knows the field was
// never written.
constexpr uint16_t kLanguageUntouched = 0xBEEF;
constexpr int kReplacedUntouched = 77;

struct Decoded {
    int result;
    std::u16string text;  // the units before the terminating zero
    int replaced;
    uint16_t language;
};

// Text before the terminating zero: `result` units on success, else the units
// up to the first zero, which must lie inside the buffer.
inline std::u16string terminated_units(const std::vector<uint16_t>& buf, int result) {
    // On success the zero must sit exactly at index result; a result equal to the buffer size
    // fails, since no slot is left for the zero.
    size_t n = 0;
    if (result >= 0) {
        n = static_cast<size_t>(result);
        EXPECT_LT(n, buf.size());
        EXPECT_EQ(buf.at(n), 0) << "no zero after the output";
    } else {
        // On failure the length is unknown, so the scan stops at the first zero, or reaches
        // buf.size() if there is none.
        while (n < buf.size() && buf[n] != 0) {
            ++n;
        }
        EXPECT_LT(n, buf.size()) << "failure left no terminating zero";
    }
    // Clamps n, which on success may exceed the buffer, so the copy never reads past its end.
    return std::u16string(buf.begin(), buf.begin() + static_cast<long>(std::min(n, buf.size())));
}

inline Decoded decode(const std::string& bytes, int capacity = 256,
                      const uint16_t* replacement = nullptr) {
    std::vector<uint16_t> buf(static_cast<size_t>(capacity), kUnitFill);
    Decoded d{0, {}, kReplacedUntouched, kLanguageUntouched};
    // The decoder reports the replaced count and a language value through the last two pointers.
    d.result = qavin_to_ucs2(bytes.data(), static_cast<int32_t>(bytes.size()), buf.data(), capacity,
                             replacement, &d.replaced, &d.language);
    d.text = terminated_units(buf, d.result);
    return d;
}

enum class Encoder { kIso2022j, kIso2022c, kVanq, kShiftjis, kBig5 };

inline const char* encoder_name(Encoder e) {
    switch (e) {
        case Encoder::kIso2022j:
            return "ISO2022J";
        case Encoder::kIso2022c:
            return "ISO2022C";
        case Encoder::kVanq:
            return "VANQ";
        case Encoder::kShiftjis:
            return "ShiftJIS";
        case Encoder::kBig5:
            return "Big5";
    }
    // Reached only for a value outside the enumerators, since the switch handles each one.
    return "?";
}

inline int call_encoder(Encoder e, const uint16_t* src, int32_t count, char* dst, int32_t cap,
                        const char* replacement, int* replaced, uint32_t flags) {
    switch (e) {
        case Encoder::kIso2022j:
            return ucs2_to_iso2022j(src, count, dst, cap, replacement, replaced, flags);
        case Encoder::kIso2022c:
            return ucs2_to_iso2022c(src, count, dst, cap, replacement, replaced, flags);
        case Encoder::kVanq:
            return ucs2_to_vanq(src, count, dst, cap, replacement, replaced, flags);
        case Encoder::kShiftjis:
            // Shift_JIS and Big5 take no flags, so the flags argument is dropped for them.
            return ucs2_to_shiftjis(src, count, dst, cap, replacement, replaced);
        case Encoder::kBig5:
            return ucs2_to_big5(src, count, dst, cap, replacement, replaced);
    }
    // A value no test expects, so an out-of-range Encoder shows up as a mismatch.
    return -100;
}

struct Encoded {
    int result;
    std::string bytes;  // the bytes before the terminating zero
    int replaced;
};

// `expected_length` tells where the zero must be after a failure (the bytes
// written may themselves hold zeros).
inline Encoded encode(Encoder e, const std::u16string& units, int capacity = 256,
                      const char* replacement = nullptr, uint32_t flags = 0,
                      size_t expected_length = 0) {
    std::string buf(static_cast<size_t>(capacity), kByteFill);
    Encoded out{0, {}, kReplacedUntouched};
    out.result = call_encoder(e, reinterpret_cast<const uint16_t*>(units.data()),
                              static_cast<int32_t>(units.size()), buf.data(), capacity, replacement,
                              &out.replaced, flags);
    // A failed call returns no length, so the caller's expected_length locates the zero; with the
    // default 0, the zero must be the first byte.
    const size_t n = out.result >= 0 ? static_cast<size_t>(out.result) : expected_length;
    EXPECT_LT(n, buf.size());
    // The index guard avoids reading past the buffer when the check above has already failed.
    if (n < buf.size()) {
        EXPECT_EQ(buf[n], '\0') << "no zero after the output";
        out.bytes = buf.substr(0, n);
    }
    return out;
}

inline std::string hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) {
            s += ' ';
        }
        // High nibble then low nibble, so byte 0xA4 prints as "A4", with single spaces between
        // bytes.
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
    }
    return s;
}

inline std::string hex(const std::u16string& units) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (char16_t u : units) {
        if (!s.empty()) {
            s += ' ';
        }
        // Four nibbles per unit, high first, so 0x4E9C prints as "4E9C".
        for (int shift = 12; shift >= 0; shift -= 4) {
            s += kDigits[(u >> shift) & 15];
        }
    }
    return s;
}

}  // namespace charconv_test
