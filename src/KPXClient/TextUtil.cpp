#include "src/KPXClient/TextUtil.h"

#include <cctype>

namespace PLUV {

void tokenize(const std::string& text, const char* delimiters, std::vector<std::string>& out) {
    std::string::size_type start = text.find_first_not_of(delimiters, 0);
    while (start != std::string::npos) {
        std::string::size_type end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}

void trim(std::string& text) {
    const std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const std::string::size_type last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

std::int32_t leading_integer(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

std::string escape_xml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void xml_escape(std::string& text) {
    std::size_t extra = 0;
    for (const char c : text) {
        extra += c == '&' ? 4 : c == '<' || c == '>' ? 3 : c == '"' || c == '\'' ? 5 : 0;
    }
    if (extra == 0) {
        return;
    }
    std::string out;
    out.reserve(text.size() + extra);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    text.swap(out);
}

std::string replace_all(const std::string& source, const std::string& from, const std::string& to) {
    std::string out = source;
    if (from.empty()) {
        return out;
    }
    std::size_t at = out.find(from);
    while (at != std::string::npos) {
        out.replace(at, from.size(), to);
        at = out.find(from, at + 1);
    }
    return out;
}

}  // namespace PLUV
