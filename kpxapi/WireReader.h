#pragma once

// A read cursor over a received message, for decoding loops that read many
// small values (field records, position lists). It keeps the reading rules of
// Packing.h -- a value the remaining bytes cannot hold keeps its value and
// the position does not move -- but works on a pointer and a count held in
// registers instead of going back to the string and its position per value.
//
// The cursor reads from a copy of the position; commit() (or a
// WireReader::Commit guard, which also runs when an error leaves the loop)
// stores it back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "kpxapi/Packing.h"

namespace KPXAPI {

class WireReader {
public:
    // Starts at `pos`; a position beyond the end leaves nothing to read.
    WireReader(const std::string& bytes, msgpos_t pos)
        : m_at(bytes.data()), m_left(bytes_remaining(bytes, pos)), m_pos(pos) {
        if (m_left != 0) {
            m_at += pos;
        }
    }

    // Copies n bytes to `to` and moves on; false (nothing read, nothing
    // moved) when fewer remain.
    bool take(void* to, size_t n) {
        if (n > m_left) {
            return false;
        }
        if (n != 0) {
            std::memcpy(to, m_at, n);
            advance(n);
        }
        return true;
    }

    // A number of fixed width; kept as it was when its bytes are missing.
    template <typename T>
    void value(T& v) {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "numbers only");
        take(&v, sizeof v);
    }

    // A flag byte: any non-zero byte reads true.
    void flag(bool& v) {
        uint8_t byte = 0;
        if (take(&byte, 1)) {
            v = byte != 0;
        }
    }

    // A list count of type C (0 when it cannot be read) checked against the
    // remaining bytes as read_list_count does, with the same error.
    template <typename C>
    uint64_t list_count(size_t min_item_wire) {
        C count = 0;
        value(count);
        const uint64_t n = count;
        if (n != 0 && n > m_left / (min_item_wire ? min_item_wire : 1)) {
            throw_list_count_error(n);
        }
        return n;
    }

    // The next n bytes, which the caller knows are there (n <= left()), are
    // passed over; returns where they start.
    const char* skip(size_t n) {
        const char* start = m_at;
        advance(n);
        return start;
    }

    // Where the next byte lies; left() bytes may be read from there.
    const char* at() const { return m_at; }
    uint64_t left() const { return m_left; }
    msgpos_t pos() const { return m_pos; }
    void commit(msgpos_t& pos) const { pos = m_pos; }

    // Stores the cursor's position when it goes out of scope, an error
    // included, so the caller sees how far reading got.
    class Commit {
    public:
        Commit(const WireReader& reader, msgpos_t& pos) : m_reader(reader), m_pos(pos) {}
        ~Commit() { m_reader.commit(m_pos); }
        Commit(const Commit&) = delete;
        Commit& operator=(const Commit&) = delete;

    private:
        const WireReader& m_reader;
        msgpos_t& m_pos;
    };

private:
    void advance(size_t n) {
        m_at += n;
        m_left -= n;
        m_pos += static_cast<msgpos_t>(n);
    }

    const char* m_at;
    uint64_t m_left;
    msgpos_t m_pos;
};

}  // namespace KPXAPI
