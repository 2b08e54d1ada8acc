#pragma once

#include <string>

namespace zok {

// A text held as UTF-8, built from UTF-16 or taken as narrow bytes, and
// readable back as UTF-16. A plain value.
//
// A UTF-16 text that cannot be converted (an unpaired surrogate) throws
// zok::Error instead of passing on a garbled copy. A text of 2^29 units or
// more throws zok::CriticalError: its sizes exceed what the converter takes.
class StringConverter {
public:
    explicit StringConverter(const char16_t* text);
    explicit StringConverter(const std::u16string& text);

    // Takes the bytes as they are, up to the terminator; null is empty.
    explicit StringConverter(const char* text);
    explicit StringConverter(const std::string& text);

    const char* NarrowStr() const { return m_utf8.c_str(); }

    // The text as UTF-16, up to its first terminator. Bytes that are not
    // UTF-8 throw zok::Error "ERROR: zok::StringConverter::WideStr: failed to
    // convert the string: <text> last error <EILSEQ>".
    std::u16string WideStr() const;

private:
    void ConstructInternalRepresentation(const char16_t* text, std::size_t units);

    std::string m_utf8;
};

}  // namespace zok
