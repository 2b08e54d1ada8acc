#pragma once

// Packing of API message fields. Each routine both writes and reads, chosen by
// `write`, so one routine per message class fixes the wire order for both
// directions. Integers are little-endian and of fixed width; fields follow
// each other without padding or tags.
//
// Writing appends (or overwrites in place below the end) at `pos` and moves
// `pos` past the value. Reading never touches `bytes` and never reads past
// its end:
//   - a fixed-size value with fewer bytes left than its width keeps its value,
//     and `pos` does not move;
//   - a text takes at most the bytes that remain but moves `pos` by its
//     declared length; a text read whose start lies beyond the end throws
//     std::out_of_range;
//   - a list count that the remaining bytes cannot hold (count times the
//     smallest wire form of one item) throws std::length_error before
//     anything is allocated.
// Positions are 64-bit, so no declared length can wrap them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "kpxapi/MsgVer.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "API messages are packed by copying little-endian host integers");

namespace KPXAPI {

using msgpos_t = int64_t;

// Bytes that remain after `pos` (0 when `pos` lies beyond the end).
inline uint64_t bytes_remaining(const std::string& bytes, msgpos_t pos) {
    return pos >= 0 && static_cast<uint64_t>(pos) < bytes.size()
               ? bytes.size() - static_cast<uint64_t>(pos)
               : 0;
}

// True while `pos` lies before the end: fields that joined the protocol
// without a version gate are read only then.
inline bool bytes_remain(const std::string& bytes, msgpos_t pos) {
    return bytes_remaining(bytes, pos) > 0;
}

// Grows the capacity of `bytes` in steps of 4096 bytes until `end` fits below it.
void grow_capacity(std::string& bytes, size_t end);

// Makes room for n bytes at `pos` (which may not lie beyond the end), extends
// the string when they reach past its end, moves `pos` past them and returns
// where they go. Writing below the end overwrites in place.
inline char* write_area(std::string& bytes, msgpos_t& pos, size_t n) {
    if (pos < 0 || static_cast<uint64_t>(pos) > bytes.size()) {
        throw std::out_of_range("write position outside the message");
    }
    const size_t at = static_cast<size_t>(pos);
    const size_t end = at + n;
    if (end >= bytes.capacity()) {
        grow_capacity(bytes, end);
    }
    if (end > bytes.size()) {
        bytes.resize(end);
    }
    pos = static_cast<msgpos_t>(end);
    return &bytes[at];
}

// n raw bytes at `value`; every other routine is built on it.
inline void pack_bytes(std::string& bytes, msgpos_t& pos, void* value, size_t n, bool write) {
    if (n == 0) {
        return;
    }
    if (write) {
        std::memcpy(write_area(bytes, pos, n), value, n);
        return;
    }
    if (bytes_remaining(bytes, pos) < n) {
        return;
    }
    std::memcpy(value, bytes.data() + pos, n);
    pos += static_cast<msgpos_t>(n);
}

// A number of fixed width (any integer, enumeration or floating type).
template <typename T>
inline void pack_value(std::string& bytes, msgpos_t& pos, T& value, bool write) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "fixed-width values only");
    static_assert(!std::is_same_v<T, bool>, "flags go through pack_bool");
    pack_bytes(bytes, pos, &value, sizeof(T), write);
}

inline void pack_int32(std::string& bytes, msgpos_t& pos, int32_t& value, bool write) {
    pack_value(bytes, pos, value, write);
}

// A flag as one byte: 1 for true, 0 for false; any non-zero byte reads true.
inline void pack_bool(std::string& bytes, msgpos_t& pos, bool& value, bool write) {
    uint8_t byte = value ? 1 : 0;
    pack_value(bytes, pos, byte, write);
    if (!write) {
        value = byte != 0;
    }
}

// A flag as one character: '1' for true, '0' for false; any byte but '0'
// reads true.
void pack_bool_char(std::string& bytes, msgpos_t& pos, bool& value, bool write);

// A text: unsigned 32-bit length, then the bytes as they stand. Reading
// appends to `value`. A text longer than 2^32 - 1 bytes cannot be written
// (std::length_error).
void pack_string(std::string& bytes, msgpos_t& pos, std::string& value, bool write);

// Throws the std::length_error of a list count the remaining bytes cannot hold.
[[noreturn]] void throw_list_count_error(uint64_t count);

// Reads a list count of type C and checks it against the remaining bytes,
// each item taking at least min_item_wire bytes. Returns the count (0 when it
// could not be read). Throws std::length_error for a count the data cannot
// hold.
template <typename C>
inline uint64_t read_list_count(std::string& bytes, msgpos_t& pos, size_t min_item_wire) {
    C count = 0;
    pack_value(bytes, pos, count, false);
    const uint64_t n = count;
    if (n != 0 && n > bytes_remaining(bytes, pos) / (min_item_wire ? min_item_wire : 1)) {
        throw_list_count_error(n);
    }
    return n;
}

// A list: count of type C, then each item through pack_item(bytes, pos, item,
// write). Reading empties the list, sizes it to the checked count and reads
// each item; items whose bytes are missing keep a new item's value.
template <typename C, typename T, typename PackItem>
void pack_list(std::string& bytes, msgpos_t& pos, std::vector<T>& list, bool write,
               size_t min_item_wire, PackItem&& pack_item) {
    if (write) {
        if (list.size() > static_cast<uint64_t>(static_cast<C>(-1))) {
            throw std::length_error("list too long for its count");
        }
        C count = static_cast<C>(list.size());
        pack_value(bytes, pos, count, true);
    } else {
        const uint64_t n = read_list_count<C>(bytes, pos, min_item_wire);
        list.clear();
        list.resize(static_cast<size_t>(n));
    }
    for (T& item : list) {
        pack_item(bytes, pos, item, write);
    }
}

void pack_ushort_vector(std::string& bytes, msgpos_t& pos, std::vector<uint16_t>& list, bool write);
void pack_string_vector(std::string& bytes, msgpos_t& pos, std::vector<std::string>& list,
                        bool write);

// Byte stuffing kept beside the packing (no message or frame uses it).
// escape puts 0x1B before every 0x02, 0x03 and 0x1B; unescape drops each 0x1B
// that escapes the byte after it. Both work in place and return the new length.
size_t escape_framing_bytes(std::string& text);
size_t unescape_framing_bytes(std::string& text);

}  // namespace KPXAPI
