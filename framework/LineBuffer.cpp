/*
 * Keeps the put area of the std::streambuf base over a vector. Writes land there directly, and
 * overflow or xsputn grow it and restore the write position.
 */
#include "framework/LineBuffer.h"

#include <algorithm>
#include <cstring>
#include <locale>

namespace ONX {

LineBuffer::LineBuffer() : m_storage(kInitial), m_stream(this) {
    m_stream.imbue(std::locale::classic());
    setp(m_storage.data(), m_storage.data() + m_storage.size());
}

LogStream& LineBuffer::start() {
    // Resetting the put area to the start is what empties the previous line; the capacity stays.
    setp(m_storage.data(), m_storage.data() + m_storage.size());
    if (!m_stream.good()) {
        m_stream.clear();
    }
    m_stream.flags(std::ios_base::left | std::ios_base::dec);
    m_stream.width(0);
    m_stream.precision(6);
    m_stream.fill(' ');
    return m_stream;
}

void LineBuffer::trim() noexcept {
    if (m_storage.size() > kKeep) {
        // Swapping with a fresh 512-byte vector releases a capacity above 64 KiB, which resizing
        // would keep.
        std::vector<char>(kInitial).swap(m_storage);
        setp(m_storage.data(), m_storage.data() + m_storage.size());
    }
}

void LineBuffer::grow(size_t need) {
    size_t used = size();
    // Doubles the storage: 512 bytes in use with need 1 gives 1024, unless used + need is larger.
    std::vector<char> bigger(std::max(m_storage.size() * 2, used + need));
    std::memcpy(bigger.data(), m_storage.data(), used);
    m_storage.swap(bigger);
    // setp puts pptr back at the start, so the loop below advances it past the copied text again.
    setp(m_storage.data(), m_storage.data() + m_storage.size());
    // pbump takes an int: step for texts beyond 2 GiB.
    while (used > 0) {
        size_t step = std::min<size_t>(used, 1u << 30);
        pbump(static_cast<int>(step));
        used -= step;
    }
}

LineBuffer::int_type LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    grow(1);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize LineBuffer::xsputn(const char* s, std::streamsize n) {
    size_t length = static_cast<size_t>(n);
    // grow leaves room for at least used + length bytes, so the copy fits.
    if (static_cast<size_t>(epptr() - pptr()) < length) {
        grow(length);
    }
    std::memcpy(pptr(), s, length);
    while (length > 0) {
        size_t step = std::min<size_t>(length, 1u << 30);
        pbump(static_cast<int>(step));
        length -= step;
    }
    return n;
}

}  // namespace ONX
