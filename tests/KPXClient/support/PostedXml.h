#pragma once

// Reading posted SOAP texts back with pugixml.

#include <string>

#include <pugixml.hpp>

namespace httptest {

// The character data of an element: its text and CDATA children joined, as
// an XML reader delivers them.
inline std::string element_text(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

// The element at a path of names under the document's body element.
inline pugi::xml_node body_element(const pugi::xml_document& doc, const char* path) {
    return doc.child("soap:Envelope").child("soap:Body").first_element_by_path(path);
}

}  // namespace httptest
