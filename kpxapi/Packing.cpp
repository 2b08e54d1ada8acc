/*
 * Holds the packing routines too large to inline: capacity growth for write_area, text and list
 * packing built on pack_bytes, and in-place byte stuffing. Texts and lists both lead with a 32-bit
 * count, which reading checks before it allocates or copies anything.
 */
#include "kpxapi/Packing.h"

#include <algorithm>

namespace KPXAPI {

namespace {

constexpr size_t kGrowStep = 4096;

}  // namespace

// For example, capacity 4096 with end 4096 grows to 8192, since end must lie strictly below the
// capacity; end 10000 from 4096 reaches 12288.
void grow_capacity(std::string& bytes, size_t end) {
    size_t capacity = bytes.capacity();
    while (end >= capacity) {
        capacity += kGrowStep;
    }
    bytes.reserve(capacity);
}

void throw_list_count_error(uint64_t count) {
    throw std::length_error("list count " + std::to_string(count) +
                            " exceeds the bytes that remain");
}

void pack_bool_char(std::string& bytes, msgpos_t& pos, bool& value, bool write) {
    char c = value ? '1' : '0';
    pack_value(bytes, pos, c, write);
    if (!write) {
        value = c != '0';
    }
}

void pack_string(std::string& bytes, msgpos_t& pos, std::string& value, bool write) {
    if (write) {
        if (value.size() > UINT32_MAX) {
            throw std::length_error("text too long for its length field");
        }
        uint32_t length = static_cast<uint32_t>(value.size());
        pack_value(bytes, pos, length, true);
        pack_bytes(bytes, pos, value.data(), value.size(), true);
        return;
    }
    uint32_t length = 0;
    pack_value(bytes, pos, length, false);
    // A start equal to the size passes, with nothing to take.
    if (pos < 0 || static_cast<uint64_t>(pos) > bytes.size()) {
        throw std::out_of_range("text starts beyond the end of the message");
    }
    // Only what is there is taken; the position still moves by the declared
    // length, so a later text read fails instead of reading misaligned data.
    const uint64_t take = std::min<uint64_t>(length, bytes_remaining(bytes, pos));
    value.append(bytes, static_cast<size_t>(pos), static_cast<size_t>(take));
    // For example, size 10, pos 6 and length 8 take 4 bytes and leave pos at 14.
    pos += length;
}

void pack_ushort_vector(std::string& bytes, msgpos_t& pos, std::vector<uint16_t>& list,
                        bool write) {
    // The items go in one copy each way.
    if (write) {
        if (list.size() > UINT32_MAX) {
            throw std::length_error("list too long for its count");
        }
        uint32_t count = static_cast<uint32_t>(list.size());
        pack_value(bytes, pos, count, true);
        pack_bytes(bytes, pos, list.data(), list.size() * sizeof(uint16_t), true);
        return;
    }
    // The check allows at most remaining/2 items, so the copy below finds all n*2 bytes.
    const uint64_t n = read_list_count<uint32_t>(bytes, pos, sizeof(uint16_t));
    list.assign(static_cast<size_t>(n), 0);
    pack_bytes(bytes, pos, list.data(), list.size() * sizeof(uint16_t), false);
}

void pack_string_vector(std::string& bytes, msgpos_t& pos, std::vector<std::string>& list,
                        bool write) {
    // Each text takes at least its 4-byte length, which is the smallest item size used to check
    // the count.
    pack_list<uint32_t>(bytes, pos, list, write, sizeof(uint32_t), pack_string);
}

size_t escape_framing_bytes(std::string& text) {
    const size_t extra = static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return c == '\x02' || c == '\x03' || c == '\x1b';
    }));
    if (extra == 0) {
        return text.size();
    }
    // Copies backwards from the end into the enlarged string, so each byte moves once and no
    // unread byte is overwritten; for example, a, 0x02 becomes a, 0x1B, 0x02.
    size_t from = text.size();
    size_t to = from + extra;
    text.resize(to);
    while (from > 0) {
        const char c = text[--from];
        text[--to] = c;
        if (c == '\x02' || c == '\x03' || c == '\x1b') {
            text[--to] = '\x1b';
        }
    }
    return text.size();
}

size_t unescape_framing_bytes(std::string& text) {
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++from) {
        // A 0x1B in last place escapes nothing and is kept; two 0x1B in a row give one.
        if (text[from] == '\x1b' && from + 1 < text.size()) {
            ++from;
        }
        text[to++] = text[from];
    }
    text.resize(to);
    return to;
}

}  // namespace KPXAPI
