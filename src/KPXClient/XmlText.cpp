/*
 * Turns any text into a valid XML element name by replacing bytes one at a time. Each byte outside
 * the ASCII name set becomes '_', so a multi-byte UTF-8 character becomes as many underscores as
 * it has bytes.
 */
#include "src/KPXClient/XmlText.h"

namespace PLUV {

namespace {

bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

}  // namespace

std::string xml_element_name(std::string_view text) {
    std::string name;
    name.reserve(text.size() + 1);
    if (text.empty()) {
        return "_";
    }
    const unsigned char first = static_cast<unsigned char>(text[0]);
    // Only a leading '_' can make the name longer than the text, and by one byte; this is why the
    // reserve is size + 1. For example "1a b" becomes "_1a_b".
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
        name += '_';
    }
    for (const char ch : text) {
        name += is_name_char(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

}  // namespace PLUV
