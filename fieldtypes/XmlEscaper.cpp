#include "fieldtypes/XmlEscaper.h"

#include <array>
#include <cstring>

namespace QOR_NAMESPACE {

namespace {

// What a byte asks of the writer.
enum ByteClass : unsigned char {
    kPlain,    // copied
    kMarkup,   // replaced by its entity (in CDATA only '>' after "]]")
    kControl,  // a C0 control XML cannot hold
    kBreak,    // TAB, LF or CR
    kHigh,     // part of a multi-byte character, checked as UTF-8
};

constexpr std::array<unsigned char, 256> byte_classes(bool cdata) {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char k = kPlain;
        if (c < 0x20) {
            k = c == '\t' || c == '\n' || c == '\r' ? kBreak : kControl;
        } else if (c >= 0x80) {
            k = kHigh;
        } else if (c == '>' || (!cdata && (c == '&' || c == '<' || c == '"' || c == '\''))) {
            k = kMarkup;
        }
        classes[static_cast<std::size_t>(c)] = k;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kTextClasses = byte_classes(false);
constexpr std::array<unsigned char, 256> kCdataClasses = byte_classes(true);

// The length of the well-formed UTF-8 character at p (n > 0 bytes left)
// when XML can hold it; otherwise 0, and *bad the length of the maximal
// ill-formed subsequence there (at least 1), or of the whole U+FFFE/U+FFFF.
std::size_t xml_character(const unsigned char* p, std::size_t n, std::size_t* bad) {
    const unsigned char lead = p[0];
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        *bad = 1;
        return 0;
    }
    std::size_t k = 1;
    if (k < n && p[k] >= low && p[k] <= high) {
        ++k;
        while (k < need && k < n && p[k] >= 0x80 && p[k] <= 0xBF) {
            ++k;
        }
    }
    if (k < need) {
        *bad = k;
        return 0;
    }
    if (lead == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) {
        *bad = 3;  // U+FFFE, U+FFFF
        return 0;
    }
    return need;
}

const char* entity(unsigned char c, const XmlEscaper::Form& form) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        default:
            return form.apostrophe;
    }
}

class StringSink {
public:
    explicit StringSink(std::string& out) : m_out(out) {}
    bool run(const char* bytes, std::size_t n) {
        m_out.append(bytes, n);
        return true;
    }
    bool piece(const char* bytes, std::size_t n) {
        m_out.append(bytes, n);
        return true;
    }

private:
    std::string& m_out;
};

// A fixed area: a run of whole characters is cut at a character boundary,
// a piece (entity, reference, '?') is written whole or not at all.
class AreaSink {
public:
    AreaSink(unsigned char* out, std::size_t size) : m_out(out), m_size(size) {}
    bool run(const char* bytes, std::size_t n) {
        const std::size_t room = m_size - m_used;
        if (n == 0) {
            return true;  // an empty text may have no data at all
        }
        if (n <= room) {
            std::memcpy(m_out + m_used, bytes, n);
            m_used += n;
            return true;
        }
        std::size_t k = room;
        while (k > 0 && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80) {
            --k;  // bytes[k] continues a character begun before it
        }
        if (k > 0) {
            std::memcpy(m_out + m_used, bytes, k);
            m_used += k;
        }
        return false;
    }
    bool piece(const char* bytes, std::size_t n) {
        if (n > m_size - m_used) {
            return false;
        }
        std::memcpy(m_out + m_used, bytes, n);
        m_used += n;
        return true;
    }
    std::size_t used() const { return m_used; }

private:
    unsigned char* m_out;
    std::size_t m_size;
    std::size_t m_used = 0;
};

template <bool kCdata, class Sink>
void escape(Sink& sink, std::string_view text, const XmlEscaper::Form& form) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    if (form.cut_at_control) {
        std::size_t end = 0;
        while (end < n && p[end] >= 0x20) {
            ++end;
        }
        n = end;
    }
    const std::array<unsigned char, 256>& classes = kCdata ? kCdataClasses : kTextClasses;
    std::size_t run = 0;  // the first byte not yet handed to the sink
    std::size_t i = 0;
    while (i < n) {
        if (classes[p[i]] == kPlain) {
            ++i;
            continue;
        }
        const unsigned char c = p[i];
        const char* piece = "?";
        std::size_t length = 1;
        std::size_t skip = 1;
        switch (classes[c]) {
            case kHigh: {
                const std::size_t whole = xml_character(p + i, n - i, &skip);
                if (whole != 0) {
                    i += whole;
                    continue;
                }
                break;
            }
            case kBreak:
                if (!form.line_breaks_as_references || c == '\t') {
                    ++i;
                    continue;
                }
                piece = c == '\n' ? "&#10;" : "&#13;";
                length = 5;
                break;
            case kControl:
                break;
            default:
                if (kCdata) {
                    if (i < 2 || p[i - 1] != ']' || p[i - 2] != ']') {
                        ++i;
                        continue;
                    }
                    // The section ends after "]]"; the '>' opens the next one.
                    piece = "]]><![CDATA[>";
                } else {
                    piece = entity(c, form);
                }
                length = std::strlen(piece);
                break;
        }
        if (!sink.run(text.data() + run, i - run) || !sink.piece(piece, length)) {
            return;
        }
        i += skip;
        run = i;
    }
    sink.run(text.data() + run, n - run);
}

}  // namespace

void XmlEscaper::append(std::string& out, std::string_view text, const Form& form) {
    StringSink sink(out);
    escape<false>(sink, text, form);
}

std::string XmlEscaper::escaped(std::string_view text, const Form& form) {
    std::string out;
    out.reserve(text.size());
    append(out, text, form);
    return out;
}

std::size_t XmlEscaper::write(unsigned char* out, std::size_t size, std::string_view text,
                              const Form& form) {
    AreaSink sink(out, size);
    escape<false>(sink, text, form);
    return sink.used();
}

void XmlEscaper::append_cdata(std::string& out, std::string_view text) {
    static constexpr Form kCdata{"", false, false};
    out += "<![CDATA[";
    StringSink sink(out);
    escape<true>(sink, text, kCdata);
    out += "]]>";
}

}  // namespace QOR_NAMESPACE
