#include "src/KPXClient/XmlText.h"

namespace PLUV {

namespace {

bool is_name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool is_xml_char(unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void append_cdata(std::string& out, std::string_view text) {
    out += "<![CDATA[";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') {
            // The section ends after "]]"; the '>' opens the next one.
            out += "]]><![CDATA[>";
            continue;
        }
        out += is_xml_char(c) ? static_cast<char>(c) : '?';
    }
    out += "]]>";
}

std::string xml_element_name(std::string_view text) {
    std::string name;
    name.reserve(text.size() + 1);
    if (text.empty()) {
        return "_";
    }
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
        name += '_';
    }
    for (const char ch : text) {
        name += is_name_char(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

}  // namespace PLUV
