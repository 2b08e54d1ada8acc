#pragma once

// The character sets, slots and control sequences that the QAVIN decoder and
// the ISO 2022 encoders share. Both start every call from the initial state
// that qavin_reset_sets() sets up, so a byte stream written by an encoder
// decodes back without any state passed between calls.

#include <cstdint>

namespace charconv {

// Set numbers.
enum QavinSet : uint8_t {
    kSetOutside94 = 0,  // 0x20, 0x7F, 0xA0, 0xFF: outside every 94-character set
    kSetJisX0208 = 1,
    kSetJisX0201Roman = 2,
    kSetJisX0201Katakana = 3,
    kSetCns1 = 4,
    kSetCns2 = 5,
    kSetC0 = 6,
    kSetC1 = 7,
    kSetAscii = 8,
    kSetVanqUpper = 9,
};

// Designation slots.
enum QavinSlot : uint8_t { kSlotC0, kSlotC1, kSlotG0, kSlotG1, kSlotG2, kSlotG3 };

// Invocation areas; each names the designation slot in force there.
enum QavinArea : uint8_t { kAreaC0, kAreaC1, kAreaGL, kAreaGR };

struct QavinSets {
    uint8_t designation[6];  // set number per QavinSlot
    uint8_t invocation[4];   // QavinSlot per QavinArea
};

// C0 = 6, C1 = 7, G0 = 8, G1 = 9, G2 = 3, G3 = 1; C0, C1, GL and GR take
// C0, C1, G0 and G1.
inline void qavin_reset_sets(QavinSets& sets) {
    sets.designation[kSlotC0] = kSetC0;
    sets.designation[kSlotC1] = kSetC1;
    sets.designation[kSlotG0] = kSetAscii;
    sets.designation[kSlotG1] = kSetVanqUpper;
    sets.designation[kSlotG2] = kSetJisX0201Katakana;
    sets.designation[kSlotG3] = kSetJisX0208;
    sets.invocation[kAreaC0] = kSlotC0;
    sets.invocation[kAreaC1] = kSlotC1;
    sets.invocation[kAreaGL] = kSlotG0;
    sets.invocation[kAreaGR] = kSlotG1;
}

// Codes of the control functions.
enum QavinControl : uint8_t {
    kLs0 = 1,   // GL takes G0
    kLs1 = 2,   // GL takes G1
    kLs1r = 3,  // GR takes G1
    kLs2 = 4,   // GL takes G2
    kLs2r = 5,  // GR takes G2
    kLs3 = 6,   // GL takes G3
    kLs3r = 7,  // GR takes G3
    kSs2 = 8,   // the next character comes from G2
    kSs3 = 9,   // the next character comes from G3
    kDesignateC0Set6 = 10,
    kDesignateC1Set7 = 11,
    kDesignateG0Set8 = 12,
    kDesignateG1Set9 = 13,
    kDesignateG3Set1 = 14,
    kDesignateG3Set2 = 15,
    kDesignateG2Set3 = 16,
    kDesignateG2Set4 = 17,
    kDesignateG3Set5 = 18,
};

struct ControlSequence {
    uint8_t bytes[4];
    uint8_t length;
    uint8_t code;
};

// The decoder compares escape sequences against the first kEscapeRows rows;
// the last four are the single-byte controls. The encoders write rows by index.
constexpr int kControlRows = 18;
constexpr int kEscapeRows = 14;
inline constexpr ControlSequence kControlSequences[kControlRows] = {
    {{0x1B, 0x6F}, 2, kLs3},                          // ESC o
    {{0x1B, 0x7D}, 2, kLs2r},                         // ESC }
    {{0x1B, 0x24, 0x2B, 0x34}, 4, kDesignateG3Set1},  // ESC $ + 4
    {{0x1B, 0x2B, 0x33}, 3, kDesignateG3Set2},        // ESC + 3
    {{0x1B, 0x7E}, 2, kLs1r},                         // ESC ~
    {{0x1B, 0x6E}, 2, kLs2},                          // ESC n
    {{0x1B, 0x7C}, 2, kLs3r},                         // ESC |
    {{0x1B, 0x21, 0x40}, 3, kDesignateC1Set7},        // ESC ! @
    {{0x1B, 0x22, 0x30}, 3, kDesignateC0Set6},        // ESC " 0
    {{0x1B, 0x28, 0x42}, 3, kDesignateG0Set8},        // ESC ( B
    {{0x1B, 0x29, 0x31}, 3, kDesignateG1Set9},        // ESC ) 1
    {{0x1B, 0x2A, 0x32}, 3, kDesignateG2Set3},        // ESC * 2
    {{0x1B, 0x24, 0x2A, 0x35}, 4, kDesignateG2Set4},  // ESC $ * 5
    {{0x1B, 0x24, 0x2B, 0x36}, 4, kDesignateG3Set5},  // ESC $ + 6
    {{0x0F}, 1, kLs0},                                // SI
    {{0x0E}, 1, kLs1},                                // SO
    {{0x8E}, 1, kSs2},                                // SS2
    {{0x8F}, 1, kSs3},                                // SS3
};

// Row indexes the encoders write.
enum ControlRow : uint8_t {
    kRowLs3 = 0,
    kRowLs2r = 1,
    kRowG3Set1 = 2,
    kRowG3Set2 = 3,
    kRowLs1r = 4,
    kRowC1Set7 = 7,
    kRowC0Set6 = 8,
    kRowG0Set8 = 9,
    kRowG1Set9 = 10,
    kRowG2Set3 = 11,
    kRowG2Set4 = 12,
    kRowG3Set5 = 13,
    kRowLs0 = 14,
};

}  // namespace charconv
