#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <vector>

#include "framework/LogStream.h"

namespace ONX {

// A growable buffer with its own output stream, where a log statement formats
// its text before it takes the log manager's lock. Reused line after line,
// so it allocates only when a line is longer than any before it.
class LineBuffer : private std::streambuf {
public:
    LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Empties the buffer and gives the stream for the next text: no error
    // state, left-adjusted, decimal, classic locale.
    LogStream& start();

    const char* data() const noexcept { return pbase(); }
    size_t size() const noexcept { return static_cast<size_t>(pptr() - pbase()); }

    // Lets go of the memory of an unusually long line.
    void trim() noexcept;

private:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    void grow(size_t need);

    static constexpr size_t kInitial = 512;
    static constexpr size_t kKeep = 64 * 1024;

    std::vector<char> m_storage;
    LogStream m_stream;
};

}  // namespace ONX
