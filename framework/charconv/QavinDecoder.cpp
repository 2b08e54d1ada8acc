/*
 * Decodes QAVIN bytes into zero-terminated UCS-2 through qavin_to_ucs2. Text that opens with ESC %
 * 0 is handed whole to utf8_to_ucs2. Any other text is walked byte by byte: qavin_match_control
 * recognises shifts and escape sequences, and apply_control turns them into the designations and
 * invocations kept in one QavinSets. The range of each ordinary byte selects an area, the area
 * selects a slot and the slot selects the set that decode_char reads it with. While it goes, the
 * walk notes whether the sets used were Japanese, Chinese or both.
 */
#include "framework/charconv/QavinDecoder.h"

#include <cstring>

#include "framework/charconv/CharsetLookup.h"
#include "framework/charconv/QavinSets.h"
#include "framework/charconv/Utf8Decoder.h"

namespace charconv {
namespace {

// Result of qavin_match_control for an escape sequence that no row holds.
constexpr int kUnrecognisedEscape = -1;

// Recognises a control function at p (remaining > 0 bytes). Returns its code
// and sets length, kUnrecognisedEscape with length 2, or 0 for an ordinary
// byte (an ESC that starts no sequence is the C0 control ESC). Compares only
// bytes within the input.
int qavin_match_control(const uint8_t* p, int32_t remaining, int& length) {
    // These four bytes are shifts whatever sets are designated, so they are never decoded as
    // characters of any set.
    switch (p[0]) {
        case 0x0F:
            length = 1;
            return kLs0;
        case 0x0E:
            length = 1;
            return kLs1;
        case 0x8E:
            length = 1;
            return kSs2;
        case 0x8F:
            length = 1;
            return kSs3;
        case 0x1B:
            break;
        default:
            return 0;
    }
    // A lone ESC at the very end of the input is an ordinary byte, which the caller decodes
    // through the C0 set.
    if (remaining < 2) {
        return 0;
    }
    // Rows are tried in order and the first full match wins, so a row that is a prefix of a later
    // row hides it. A sequence cut short by the end of the input matches no row.
    for (int row = 0; row < kEscapeRows; ++row) {
        const ControlSequence& seq = kControlSequences[row];
        if (seq.length <= remaining && std::memcmp(p, seq.bytes, seq.length) == 0) {
            length = seq.length;
            return seq.code;
        }
    }
    // An ESC followed by a byte in 0x20-0x2F that no row matched is an escape sequence the decoder
    // cannot act on. Any other ESC falls through as the C0 control.
    if (p[1] >= 0x20 && p[1] <= 0x2F) {
        length = 2;
        return kUnrecognisedEscape;
    }
    return 0;
}

// Length of the UTF-8 switch ESC % 0 at the start of the text, or 0.
int qavin_utf8_switch(const uint8_t* p, int32_t len) {
    // This test is made only at offset 0. The same bytes later in the text go through
    // qavin_match_control like any other escape.
    return len >= 3 && p[0] == 0x1B && p[1] == 0x25 && p[2] == 0x30 ? 3 : 0;
}

enum Language : uint8_t { kNone, kJapanese, kChinese, kMixed };

// Only the JIS sets count as Japanese and only the two CNS sets as Chinese. ASCII, the controls
// and the VANQ upper set leave the language undecided.
Language set_language(uint8_t set) {
    switch (set) {
        case kSetJisX0208:
        case kSetJisX0201Roman:
        case kSetJisX0201Katakana:
            return kJapanese;
        case kSetCns1:
        case kSetCns2:
            return kChinese;
        default:
            return kNone;
    }
}

uint16_t language_code(Language language) {
    switch (language) {
        case kJapanese:
            return kQavinLanguageJapanese;
        case kChinese:
            return kQavinLanguageChinese;
        default:
            return kQavinLanguageNone;
    }
}

// Only LS2R and LS3 record their slot in last_shift_slot, which the caller uses to choose a
// language for text whose characters named none. A code not listed here changes nothing.
void apply_control(int code, QavinSets& sets, int& last_shift_slot) {
    switch (code) {
        case kLs0:
            sets.invocation[kAreaGL] = kSlotG0;
            break;
        case kLs1:
            sets.invocation[kAreaGL] = kSlotG1;
            break;
        case kLs1r:
            sets.invocation[kAreaGR] = kSlotG1;
            break;
        case kLs2:
            sets.invocation[kAreaGL] = kSlotG2;
            break;
        case kLs2r:
            sets.invocation[kAreaGR] = kSlotG2;
            last_shift_slot = kSlotG2;
            break;
        case kLs3:
            sets.invocation[kAreaGL] = kSlotG3;
            last_shift_slot = kSlotG3;
            break;
        case kLs3r:
            sets.invocation[kAreaGR] = kSlotG3;
            break;
        case kDesignateC0Set6:
            sets.designation[kSlotC0] = kSetC0;
            break;
        case kDesignateC1Set7:
            sets.designation[kSlotC1] = kSetC1;
            break;
        case kDesignateG0Set8:
            sets.designation[kSlotG0] = kSetAscii;
            break;
        case kDesignateG1Set9:
            sets.designation[kSlotG1] = kSetVanqUpper;
            break;
        case kDesignateG3Set1:
            sets.designation[kSlotG3] = kSetJisX0208;
            break;
        case kDesignateG3Set2:
            sets.designation[kSlotG3] = kSetJisX0201Roman;
            break;
        case kDesignateG2Set3:
            sets.designation[kSlotG2] = kSetJisX0201Katakana;
            break;
        case kDesignateG2Set4:
            sets.designation[kSlotG2] = kSetCns1;
            break;
        case kDesignateG3Set5:
            sets.designation[kSlotG3] = kSetCns2;
            break;
        default:
            break;
    }
}

// One decoded character.
struct Decoded {
    uint16_t first;
    uint16_t second;  // 0 unless the character takes two units
    int consumed;     // input bytes; 0 when the character is invalid
};

// Decodes the character at p with `set`, whose bytes must lie in [low, high].
Decoded decode_char(uint8_t set, const uint8_t* p, int32_t remaining, uint8_t low, uint8_t high) {
    const uint8_t b = p[0];
    switch (set) {
        // Outside the 94-character ranges only space and DEL decode. DEL yields U+FFFD so that the
        // caller replaces it, and 0xA0 and 0xFF are invalid.
        case kSetOutside94:
            if (b == 0x20) {
                return {0x0020, 0, 1};
            }
            if (b == 0x7F) {
                return {0xFFFD, 0, 1};
            }
            return {0, 0, 0};
        case kSetC0:
        case kSetC1:
        case kSetAscii:
            return {b, 0, 1};
        case kSetJisX0201Roman:
        case kSetJisX0201Katakana:
        case kSetVanqUpper: {
            if (b < low || b > high) {
                return {0, 0, 0};
            }
            // For example, byte 0xB1 in GR (low 0xA1) gives index 0x10. A VANQ upper byte may also
            // yield a second unit.
            const unsigned index = b - low;
            if (set == kSetJisX0201Roman) {
                return {kJisX0201Roman[index], 0, 1};
            }
            if (set == kSetJisX0201Katakana) {
                return {kJisX0201Katakana[index], 0, 1};
            }
            return {kVanqUpper[index], kVanqUpperSecond[index], 1};
        }
        case kSetJisX0208:
        case kSetCns1:
        case kSetCns2: {
            // A lead byte at the end of the input makes the character invalid rather than partial.
            if (remaining < 2) {
                return {0, 0, 0};
            }
            const uint8_t b2 = p[1];
            if (b < low || b > high || b2 < low || b2 > high) {
                return {0, 0, 0};
            }
            // Row and column are offsets from the area's first byte: 0x30 0x21 in GL gives row 15,
            // column 0.
            const unsigned row = b - low;
            const unsigned col = b2 - low;
            const uint16_t u = set == kSetJisX0208 ? jisx0208_char(row, col)
                               : set == kSetCns1   ? cns1_char(row, col)
                                                   : cns2_char(row, col);
            return {u, 0, 2};
        }
        default:
            return {0, 0, 0};
    }
}

}  // namespace
}  // namespace charconv

int qavin_to_ucs2(const char* src, int32_t src_len, uint16_t* dst, int32_t dst_capacity,
                  const uint16_t* replacement, int* replaced, uint16_t* language) {
    using namespace charconv;
    // A capacity of 1 would hold only the terminator. It is rejected like a null pointer, with
    // dst, *replaced and *language all left untouched.
    if (dst_capacity <= 1 || dst == nullptr || src == nullptr) {
        return kCharconvNoRoom;
    }
    const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
    // On this path *language is left unset and *replaced is 0, whatever utf8_to_ucs2 meets.
    if (const int skip = qavin_utf8_switch(in, src_len)) {
        if (replaced != nullptr) {
            *replaced = 0;
        }
        return utf8_to_ucs2(dst, dst_capacity, src + skip, src_len - skip);
    }

    QavinSets sets;
    qavin_reset_sets(sets);
    // In the tables U+FFFD marks an unassigned cell. Even a caller replacement of 0xFFFD still
    // sets replaced.
    const uint16_t replacement_unit = replacement != nullptr ? *replacement : 0xFFFD;
    int32_t pos = 0;
    int32_t count = 0;  // units written; as wide as the capacity
    int result = 0;
    bool stop = false;
    bool any_replaced = false;
    Language text_language = kNone;
    int last_shift_slot = -1;  // G2 or G3 named by the last LS2R or LS3

    while (pos < src_len) {
        int length = 0;
        const int code = qavin_match_control(in + pos, src_len - pos, length);
        if (code == kUnrecognisedEscape) {
            // A two-unit character can bring count up to dst_capacity, so the clamp keeps the
            // terminator inside the buffer.
            dst[count < dst_capacity ? count : dst_capacity - 1] = 0;
            result = kCharconvInvalid;
            break;
        }
        uint8_t set;
        uint8_t low;
        uint8_t high;
        if (code == kSs2 || code == kSs3) {
            ++pos;
            // An SS2 or SS3 at the end of the input, or before a zero byte, is skipped; in the
            // second case the zero byte is then decoded as a C0 control.
            if (pos >= src_len || in[pos] == 0) {
                continue;
            }
            // A single shift takes one GL-form character from G2 or G3 and leaves the invocations
            // as they were.
            set = sets.designation[code == kSs2 ? kSlotG2 : kSlotG3];
            low = 0x21;
            high = 0x7E;
        } else if (code != 0) {
            apply_control(code, sets, last_shift_slot);
            pos += length;
            continue;
        } else {
            // For example, with G1 invoked into GR, byte 0xC1 decodes through whatever set G1
            // holds.
            const uint8_t b = in[pos];
            if (b <= 0x1F) {
                set = sets.designation[sets.invocation[kAreaC0]];
                low = 0x00;
                high = 0x1F;
            } else if (b >= 0x80 && b <= 0x9F) {
                set = sets.designation[sets.invocation[kAreaC1]];
                low = 0x80;
                high = 0x9F;
            } else if (b >= 0x21 && b <= 0x7E) {
                set = sets.designation[sets.invocation[kAreaGL]];
                low = 0x21;
                high = 0x7E;
            } else if (b >= 0xA1 && b <= 0xFE) {
                set = sets.designation[sets.invocation[kAreaGR]];
                low = 0xA1;
                high = 0xFE;
            } else {
                set = kSetOutside94;
                low = b;
                high = b;
            }
        }

        // The language is updated before decoding, so a character that proves invalid still counts
        // toward it. Once two different languages have been seen the result stays kMixed, and
        // characters without a language never change it.
        const Language char_language = set_language(set);
        if (text_language == kNone) {
            text_language = char_language;
        } else if (text_language != kMixed && char_language != kNone &&
                   char_language != text_language) {
            text_language = kMixed;
        }

        Decoded d = decode_char(set, in + pos, src_len - pos, low, high);
        if (d.consumed == 0) {
            stop = true;
            break;
        }
        // This needs two free units, one for the character and one for the terminator. A two-unit
        // character can still fill the buffer exactly, and the test after the loop catches that.
        if (dst_capacity - count < 2) {
            dst[dst_capacity - 1] = 0;
            result = kCharconvNoRoom;
            break;
        }
        // Only the first unit can be U+FFFD, so only that unit is replaced.
        if (d.first == 0xFFFD) {
            d.first = replacement_unit;
            any_replaced = true;
        }
        dst[count++] = d.first;
        if (d.second != 0) {
            dst[count++] = d.second;
        }
        pos += d.consumed;
    }

    // Text with shifts but no language-bearing characters takes the language of the set last named
    // by LS2R or LS3, as designated at the end.
    if (text_language == kNone && last_shift_slot >= 0) {
        text_language = set_language(sets.designation[last_shift_slot]);
    }
    // Invalid input still reports the language and replaced flag of the prefix that was decoded.
    if (stop && result == 0) {
        dst[count < dst_capacity ? count : dst_capacity - 1] = 0;
        result = kCharconvInvalid;
    }
    if (language != nullptr) {
        *language = language_code(text_language);
    }
    if (replaced != nullptr) {
        *replaced = any_replaced ? 1 : 0;
    }
    if (result != 0) {
        return result;
    }
    // For example, with capacity 4 and count 2, a two-unit VANQ character makes count 4. If the
    // input then ends, the last unit is overwritten by the terminator and -2 is returned.
    if (count >= dst_capacity) {
        dst[dst_capacity - 1] = 0;
        return kCharconvNoRoom;
    }
    dst[count] = 0;
    return count;
}
