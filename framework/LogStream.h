#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace ONX {

// The stream a log statement's text is inserted into. Numbers, characters
// and texts put into it while it is in its plain state (no error, no field
// width, left-adjusted decimal: what every statement starts with) skip the
// stream's sentry and locale machinery and go to the buffer directly; the
// bytes are those the stream itself would write (the locale is the classic
// one). In any other state, and for every other type, the insertion is the
// std::ostream one, so manipulators and user insertions work as on any
// stream.
class LogStream : public std::ostream {
public:
    explicit LogStream(std::streambuf* buffer) : std::ostream(buffer) {}

    bool plain() const { return rdstate() == goodbit && width() == 0 && flags() == (left | dec); }

    // Writes n bytes of a plain insertion.
    LogStream& put_plain(const char* text, size_t n) {
        try {
            if (static_cast<size_t>(rdbuf()->sputn(text, static_cast<std::streamsize>(n))) != n) {
                setstate(badbit);
            }
        } catch (...) {
            // As the stream's own insertions do: the error marks the stream.
            setstate(badbit);
        }
        return *this;
    }

    template <typename Int>
    LogStream& put_integer(Int value) {
        if (!plain()) {
            static_cast<std::ostream&>(*this) << value;
            return *this;
        }
        char digits[24];
        const char* last = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return put_plain(digits, static_cast<size_t>(last - digits));
    }

    LogStream& put_text(const char* text, size_t n) {
        if (!plain()) {
            static_cast<std::ostream&>(*this) << std::string_view(text, n);
            return *this;
        }
        return put_plain(text, n);
    }
};

inline LogStream& operator<<(LogStream& s, const char* text) {
    if (text == nullptr) {
        // The stream's own answer to a null text (it marks itself bad).
        static_cast<std::ostream&>(s) << text;
        return s;
    }
    return s.put_text(text, std::strlen(text));
}
inline LogStream& operator<<(LogStream& s, const std::string& text) {
    return s.put_text(text.data(), text.size());
}
inline LogStream& operator<<(LogStream& s, std::string_view text) {
    return s.put_text(text.data(), text.size());
}
inline LogStream& operator<<(LogStream& s, char c) {
    return s.put_text(&c, 1);
}
inline LogStream& operator<<(LogStream& s, signed char c) {
    return s << static_cast<char>(c);
}
inline LogStream& operator<<(LogStream& s, unsigned char c) {
    return s << static_cast<char>(c);
}
inline LogStream& operator<<(LogStream& s, short v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, unsigned short v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, int v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, unsigned int v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, long v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, unsigned long v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, long long v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, unsigned long long v) {
    return s.put_integer(v);
}
inline LogStream& operator<<(LogStream& s, std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(s);
    return s;
}

// Everything else (floating point, flags, pointers, manipulators, the
// program's own types) through the stream's insertion, keeping the chain a
// LogStream one.
template <typename T>
LogStream& operator<<(LogStream& s, const T& value) {
    static_cast<std::ostream&>(s) << value;
    return s;
}

}  // namespace ONX
