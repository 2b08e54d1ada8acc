#pragma once

#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "fieldtypes/BaseFieldType.h"

namespace fieldtypes_test {

// An element <F> whose only child is the character data text (none when
// null), kept byte for byte.
inline pugi::xml_node text_element(pugi::xml_document& doc, const char* text) {
    pugi::xml_node node = doc.append_child("F");
    if (text != nullptr) {
        node.append_child(pugi::node_pcdata).set_value(text);
    }
    return node;
}

// Runs xml_to_znqb on an element holding text.
inline bool read_text(QOR_NAMESPACE::BaseFieldType& field, const char* text) {
    pugi::xml_document doc;
    pugi::xml_node node = text_element(doc, text);
    uint64_t parts = 0;
    return field.xml_to_znqb(&node, &parts);
}

// znqb_to_xml into a room of size bytes, as a string of the returned count.
inline std::string write_text(const QOR_NAMESPACE::BaseFieldType& field, uint32_t size = 0xFFFF) {
    std::string out(size + 1, '\x7f');
    uint32_t n = field.znqb_to_xml(reinterpret_cast<unsigned char*>(&out[0]), size);
    if (n > size) {
        return "<overrun>";
    }
    if (out[size] != '\x7f') {
        return "<wrote past size>";
    }
    return out.substr(0, n);
}

// Parses an XML document from text; the first element child.
inline pugi::xml_node parse(pugi::xml_document& doc, const char* xml) {
    doc.load_string(xml);
    return doc.first_child();
}

// The plain text a call throws, or "no throw".
template <class Call>
std::string thrown_text(Call&& call) {
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "no throw";
}

}  // namespace fieldtypes_test
