#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Data/Impl/znqbTypes.h"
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

namespace fieldtypes_test {

// Hex text ("20 28 02") of bytes.
inline std::string hex(const unsigned char* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

// Bytes of hex text ("20 28 02").
inline std::vector<unsigned char> bytes(const std::string& hex_text) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex_text.size(); i += 3) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex_text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A QelBuffer value over its own storage: set capacity, convert XML in, read
// the encoded bytes or write them out as text.
class BufferValue {
public:
    explicit BufferValue(uint32_t capacity = 4096) : m_storage(capacity) {
        m_value = QelBuffer{capacity, m_storage.data()};
    }
    // Holds exactly these bytes, in a heap block of their size (so reads
    // past them are caught by the sanitizers).
    explicit BufferValue(const std::vector<unsigned char>& encoded) : m_storage(encoded) {
        m_value = QelBuffer{static_cast<uint32_t>(m_storage.size()),
                            m_storage.empty() ? nullptr : m_storage.data()};
    }
    unsigned char* address() { return reinterpret_cast<unsigned char*>(&m_value); }
    uint32_t length() const { return m_value.length; }
    std::string encoded_hex() const { return hex(m_value.data, m_value.length); }
    std::vector<unsigned char> encoded() const {
        return std::vector<unsigned char>(m_value.data, m_value.data + m_value.length);
    }

private:
    std::vector<unsigned char> m_storage;
    QelBuffer m_value;
};

// Converts the XML element text through field type T into a value of the
// given capacity; ok tells whether xml_to_znqb succeeded.
template <class T>
std::string encode_xml(const char* xml, bool& ok, uint32_t capacity = 4096) {
    pugi::xml_document doc;
    pugi::xml_node node = parse(doc, xml);
    BufferValue value(capacity);
    T field(value.address());
    uint64_t parts = 0;
    ok = field.xml_to_znqb(&node, &parts);
    return ok ? value.encoded_hex() : "";
}

// Writes the encoded bytes given as hex through field type T.
template <class T>
std::string decode_hex(const std::string& hex_text, uint32_t size = 0x80000) {
    BufferValue value(bytes(hex_text));
    T field(value.address());
    return write_text(field, size);
}

}  // namespace fieldtypes_test
