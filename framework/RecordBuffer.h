#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <streambuf>

namespace ONX {

// A fixed-size byte buffer that an std::ostream writes into. It never grows
// and never reallocates: once it is full, further output is refused (the
// stream then reports failure) until the put position is moved back.
//
// The storage is `capacity` bytes plus `reserve` bytes of headroom that only
// set_size may reach, so a writer can reserve room (a time stamp area) just
// past a buffer that its records filled to `capacity`.
class RecordBuffer : public std::streambuf {
public:
    RecordBuffer(size_t capacity, size_t reserve);
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    char* data() noexcept { return m_data.get(); }
    const char* data() const noexcept { return m_data.get(); }
    size_t capacity() const noexcept { return m_capacity; }

    // Bytes from the buffer start to the put position.
    size_t size() const noexcept { return static_cast<size_t>(pptr() - pbase()); }

    // Moves the put position to `n` (at most capacity + reserve).
    void set_size(size_t n) noexcept;

    // Appends what fits of `text` and returns the number of bytes appended.
    // (Inline: a record is made of a dozen small appends.)
    size_t append(const char* text, size_t length) noexcept {
        const size_t n = std::min(length, static_cast<size_t>(epptr() - pptr()));
        m_cut = m_cut || n < length;
        std::memcpy(pptr(), text, n);
        pbump(static_cast<int>(n));
        return n;
    }
    // Appends `count` copies of `c` (what fits).
    void append_fill(char c, size_t count) noexcept {
        const size_t n = std::min(count, static_cast<size_t>(epptr() - pptr()));
        m_cut = m_cut || n < count;
        std::memset(pptr(), c, n);
        pbump(static_cast<int>(n));
    }

    // True when output was refused since the put position was last moved.
    bool was_cut() const noexcept { return m_cut; }
    // Makes the output end with a line feed, replacing the last byte when the
    // buffer is full.
    void end_line() noexcept;

    // Turns every line feed from offset `from` to the put position into a
    // carriage return and a line feed, moving the put position on. Bytes that
    // no longer fit within capacity are dropped from the end.
    void expand_line_ends(size_t from) noexcept;

protected:
    int_type overflow(int_type c) override;

private:
    size_t m_capacity;
    size_t m_storage;
    bool m_cut = false;
    std::unique_ptr<char[]> m_data;
};

}  // namespace ONX
