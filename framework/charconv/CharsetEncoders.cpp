#include "framework/charconv/CharsetEncoders.h"

#include "framework/charconv/CharsetLookup.h"
#include "framework/charconv/QavinSets.h"

namespace charconv {
namespace {

// Writes bytes while one byte of the capacity stays free for the terminating
// zero; the first byte that does not fit ends the conversion with -2.
class ByteSink {
public:
    ByteSink(char* dst, int32_t capacity) : m_dst(dst), m_capacity(capacity) {}

    bool ok() const { return m_result == 0; }
    void fail(int result) { m_result = result; }

    void put(uint8_t byte) {
        if (m_result != 0) {
            return;
        }
        if (m_written < m_capacity - 1) {
            m_dst[m_written++] = static_cast<char>(byte);
        } else {
            m_result = kCharconvNoRoom;
        }
    }

    int finish() {
        m_dst[m_written] = 0;
        return m_result != 0 ? m_result : m_written;
    }

private:
    char* m_dst;
    int32_t m_capacity;
    int32_t m_written = 0;
    int m_result = 0;
};

// The coded character of a replacement byte: the set that holds the byte in
// the initial state, or raw (set 0) for 0x20, 0x7F, 0xA0 and 0xFF.
uint16_t coded_replacement(uint8_t r) {
    uint16_t set = kSetOutside94;
    if (r <= 0x1F) {
        set = kSetC0;
    } else if (r >= 0x80 && r <= 0x9F) {
        set = kSetC1;
    } else if (r >= 0x21 && r <= 0x7E) {
        set = kSetAscii;
    } else if (r >= 0xA1 && r <= 0xFE) {
        set = kSetVanqUpper;
    }
    return static_cast<uint16_t>(set << 8 | r);
}

// The drop and replace stages that every coded character passes before it is
// written: private-use characters vanish, unmappable ones become the
// replacement byte (in the set that holds it) or DEL.
class Replacer {
public:
    explicit Replacer(const char* replacement) : m_replacement(replacement) {}

    bool replaced() const { return m_replaced; }

protected:
    // False when the character is dropped.
    bool drop_or_replace(uint16_t& c) {
        if ((c & 0xFF) == kDroppedLowByte) {
            return false;
        }
        if (c == kCodedUnmappable || c == kCodedRawDel) {
            m_replaced = true;
            c = m_replacement != nullptr ? coded_replacement(static_cast<uint8_t>(*m_replacement))
                                         : kCodedRawDel;
        }
        return true;
    }

private:
    const char* m_replacement;
    bool m_replaced = false;
};

// How each set number is written: its byte count, the slot it is designated
// into and the area that slot must be invoked into, with the control rows
// that do both.
struct SetOutput {
    uint8_t bytes;  // 0: the set cannot be written
    uint8_t slot;
    uint8_t area;
    int8_t designation_row;
    int8_t invocation_row;
};
constexpr int8_t kNoRow = -1;
constexpr int kSetOutputCount = 13;
constexpr SetOutput kSetOutputs[kSetOutputCount] = {
    {1, 0, 0, kNoRow, kNoRow},  // raw byte
    {2, kSlotG3, kAreaGL, kRowG3Set1, kRowLs3},
    {1, kSlotG3, kAreaGL, kRowG3Set2, kRowLs3},
    {1, kSlotG2, kAreaGR, kRowG2Set3, kRowLs2r},
    {2, kSlotG2, kAreaGR, kRowG2Set4, kRowLs2r},
    {2, kSlotG3, kAreaGL, kRowG3Set5, kRowLs3},
    {1, kSlotC0, kAreaC0, kRowC0Set6, kNoRow},
    {1, kSlotC1, kAreaC1, kRowC1Set7, kNoRow},
    {1, kSlotG0, kAreaGL, kRowG0Set8, kRowLs0},
    {1, kSlotG1, kAreaGR, kRowG1Set9, kRowLs1r},
    {0, 0, 0, kNoRow, kNoRow},
    {0, 0, 0, kNoRow, kNoRow},
    {0, 0, 0, kNoRow, kNoRow},
};

// Writes coded characters as QAVIN, designating and invoking sets as needed.
// kDoubleByteSet is the set of GL-form double-byte codes (0x2000-0x7FFF).
template <uint16_t (*kMap)(uint16_t), uint8_t kDoubleByteSet>
class Iso2022Writer : public Replacer {
public:
    explicit Iso2022Writer(const char* replacement) : Replacer(replacement) {
        qavin_reset_sets(m_sets);
    }

    void unit(ByteSink& out, uint16_t u) { coded(out, kMap(u)); }

    void coded(ByteSink& out, uint16_t c) {
        if (!drop_or_replace(c)) {
            return;
        }
        unsigned set;
        if (c >= 0x2000 && c <= 0x7FFF) {
            set = kDoubleByteSet;
        } else if (c >= 0xA000) {
            set = kSetCns1;
        } else {
            set = c >> 8;
        }
        if (set >= kSetOutputCount || kSetOutputs[set].bytes == 0) {
            out.fail(kCharconvInternalFailure);
            return;
        }
        const SetOutput& how = kSetOutputs[set];
        if (set != kSetOutside94) {
            // Both tests see the state before this character: the designation
            // is written first, then the invocation.
            const bool invoke = m_sets.invocation[how.area] != how.slot;
            if (m_sets.designation[how.slot] != set) {
                sequence(out, how.designation_row);
                m_sets.designation[how.slot] = static_cast<uint8_t>(set);
            }
            if (invoke) {
                sequence(out, how.invocation_row);
                m_sets.invocation[how.area] = how.slot;
            }
            if (how.bytes == 2) {
                out.put(static_cast<uint8_t>(c >> 8));
            }
        }
        out.put(static_cast<uint8_t>(c & 0xFF));
    }

private:
    static void sequence(ByteSink& out, int row) {
        if (row == kNoRow) {
            // No row holds the sequence; the set table never asks for one.
            out.put('E');
            out.put('E');
            out.put('E');
            return;
        }
        const ControlSequence& seq = kControlSequences[row];
        for (int i = 0; i < seq.length; ++i) {
            out.put(seq.bytes[i]);
        }
    }

    QavinSets m_sets;
};

// Writes VANQ bytes: no sets, no sequences.
class VanqWriter : public Replacer {
public:
    explicit VanqWriter(const char* replacement) : Replacer(replacement) {}

    void unit(ByteSink& out, uint16_t u) { coded(out, vanq_byte(u)); }

    void coded(ByteSink& out, uint16_t c) {
        if (drop_or_replace(c)) {
            out.put(static_cast<uint8_t>(c & 0xFF));
        }
    }
};

// The VANQ byte that an underscore followed by `letter` stands for, or -1.
int underscore_pair_byte(uint16_t letter) {
    switch (letter) {
        case 'p':
            return 0xD0;
        case 'r':
            return 0xA4;
        case 't':
            return 0xB4;
        case 'u':
            return 0xF0;
        case 'w':
            return 0xA6;
        default:
            return -1;
    }
}

// Clears *replaced and checks the buffers: false when there is no room for
// even the terminating zero, or no source for a positive count.
bool start_encoding(const uint16_t* src, int32_t count, char* dst, int32_t capacity,
                    int* replaced) {
    if (replaced != nullptr) {
        *replaced = 0;
    }
    if (dst == nullptr || capacity < 1) {
        return false;
    }
    if (src == nullptr && count > 0) {
        dst[0] = 0;
        return false;
    }
    return true;
}

template <class Writer>
int encode_text(const uint16_t* src, int32_t count, char* dst, int32_t capacity, int* replaced,
                uint32_t flags, Writer& writer) {
    if (!start_encoding(src, count, dst, capacity, replaced)) {
        return kCharconvNoRoom;
    }
    ByteSink out(dst, capacity);
    const bool pairs = (flags & kEncodeUnderscorePairs) != 0;
    bool pending = false;  // an underscore waits for the next unit
    for (int32_t i = 0; i < count && out.ok(); ++i) {
        const uint16_t u = src[i];
        if (pairs) {
            if (!pending && u == '_') {
                pending = true;
                continue;
            }
            if (pending && u == '_') {
                writer.unit(out, u);  // the first one stands alone; the new one waits
                continue;
            }
            if (pending) {
                pending = false;
                const int pair = underscore_pair_byte(u);
                if (pair >= 0) {
                    writer.coded(out, static_cast<uint16_t>(kSetVanqUpper << 8 | pair));
                    continue;
                }
                writer.unit(out, '_');
            }
        }
        writer.unit(out, u);
    }
    if (pending && out.ok()) {
        writer.unit(out, '_');
    }
    if (replaced != nullptr) {
        *replaced = writer.replaced() ? 1 : 0;
    }
    return out.finish();
}

template <uint16_t (*kLookup)(uint16_t)>
int encode_multibyte(const uint16_t* src, int32_t count, char* dst, int32_t capacity,
                     const char* replacement, int* replaced) {
    if (!start_encoding(src, count, dst, capacity, replaced)) {
        return kCharconvNoRoom;
    }
    int32_t written = 0;
    int32_t i = 0;
    bool any_replaced = false;
    for (; i < count && written + 1 < capacity; ++i) {
        uint16_t code = kLookup(src[i]);
        if (code == kUnmappableByte) {
            any_replaced = true;
            if (replacement != nullptr) {
                code = static_cast<uint8_t>(*replacement);
            }
        }
        if (code >= 0x100) {
            if (capacity - written < 3) {
                break;  // both bytes and the zero must fit
            }
            dst[written++] = static_cast<char>(code >> 8);
            dst[written++] = static_cast<char>(code & 0xFF);
        } else {
            dst[written++] = static_cast<char>(code);
        }
    }
    dst[written] = 0;
    if (replaced != nullptr) {
        *replaced = any_replaced ? 1 : 0;
    }
    return i < count ? kCharconvNoRoom : written;
}

}  // namespace
}  // namespace charconv

int ucs2_to_iso2022j(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                     const char* replacement, int* replaced, uint32_t flags) {
    using namespace charconv;
    Iso2022Writer<iso2022j_coded, kSetJisX0208> writer(replacement);
    return encode_text(src, count, dst, dst_capacity, replaced, flags, writer);
}

int ucs2_to_iso2022c(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                     const char* replacement, int* replaced, uint32_t flags) {
    using namespace charconv;
    Iso2022Writer<iso2022c_coded, kSetCns2> writer(replacement);
    return encode_text(src, count, dst, dst_capacity, replaced, flags, writer);
}

int ucs2_to_vanq(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                 const char* replacement, int* replaced, uint32_t flags) {
    charconv::VanqWriter writer(replacement);
    return charconv::encode_text(src, count, dst, dst_capacity, replaced, flags, writer);
}

int ucs2_to_shiftjis(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                     const char* replacement, int* replaced) {
    return charconv::encode_multibyte<charconv::shiftjis_code>(src, count, dst, dst_capacity,
                                                               replacement, replaced);
}

int ucs2_to_big5(const uint16_t* src, int32_t count, char* dst, int32_t dst_capacity,
                 const char* replacement, int* replaced) {
    return charconv::encode_multibyte<charconv::big5_code>(src, count, dst, dst_capacity,
                                                           replacement, replaced);
}
