#include "framework/RecordBuffer.h"

#include <algorithm>
#include <cstring>

namespace ONX {

RecordBuffer::RecordBuffer(size_t capacity, size_t reserve)
    : m_capacity(capacity),
      m_storage(capacity + reserve),
      // Uninitialised on purpose: pages are touched only as records use them.
      m_data(new char[capacity + reserve]) {
    setp(m_data.get(), m_data.get() + m_capacity);
}

void RecordBuffer::set_size(size_t n) noexcept {
    m_cut = false;
    n = std::min(n, m_storage);
    // Output may fill the buffer to capacity; a put position reserved beyond
    // it leaves no room for output until the position is moved back.
    setp(m_data.get(), m_data.get() + std::max(n, m_capacity));
    // pbump takes an int; step in chunks so any size is reachable.
    while (n > 0) {
        size_t step = std::min<size_t>(n, 1u << 30);
        pbump(static_cast<int>(step));
        n -= step;
    }
}

void RecordBuffer::expand_line_ends(size_t from) noexcept {
    char* base = m_data.get();
    size_t end = size();
    if (from >= end) {
        return;
    }
    size_t feeds = 0;
    const char* p = base + from;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - (p - base)))) != nullptr) {
        ++feeds;
        ++p;
    }
    if (feeds == 0) {
        return;
    }
    if (end + feeds > m_capacity) {
        // Cut bytes from the end of the text, keeping a final line feed.
        const bool final_feed = base[end - 1] == '\n';
        size_t text_end = final_feed ? end - 1 : end;
        size_t text_feeds = final_feed ? feeds - 1 : feeds;
        const size_t tail = final_feed ? 2 : 0;
        while (text_end > from && text_end + text_feeds + tail > m_capacity) {
            --text_end;
            if (base[text_end] == '\n') {
                --text_feeds;
            }
        }
        if (final_feed) {
            base[text_end] = '\n';
            end = text_end + 1;
            feeds = text_feeds + 1;
        } else {
            end = text_end;
            feeds = text_feeds;
        }
    }
    // Walk back from the end; once every line feed has been widened the rest
    // of the record is already in place.
    size_t new_end = end + feeds;
    size_t src = end;
    size_t dst = new_end;
    while (feeds > 0) {
        char c = base[--src];
        base[--dst] = c;
        if (c == '\n') {
            base[--dst] = '\r';
            --feeds;
        }
    }
    set_size(new_end);
}

void RecordBuffer::end_line() noexcept {
    if (pptr() < epptr()) {
        *pptr() = '\n';
        pbump(1);
    } else if (pptr() > pbase()) {
        pptr()[-1] = '\n';
    }
}

RecordBuffer::int_type RecordBuffer::overflow(int_type) {
    m_cut = true;
    return traits_type::eof();
}

}  // namespace ONX
