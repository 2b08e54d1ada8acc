// Base of every field type: an adapter bound by address to one value it does
// not own, converting it between its stored form and the text of one XML
// element.
//
// - xml_to_znqb reads the element's text into the value; false when the text
//   cannot be converted (the value is then left as it was). Types with a
//   multi-part value set bit i of *parts_given when part i was present.
// - znqb_to_xml writes the value's text into out (room for size bytes) and
//   returns the number of bytes written; 0 means an empty element. Text
//   values are escaped for XML; no element tags are written.
// - The accessors a class does not support throw the plain text
//   "incorrect type"; compare_field of an unsupported pair throws
//   "incompatible type comparision" (callers catch everything).
//
// Objects are borrowed from their pool for one call (FieldTypePool) and used
// by one thread at a time. The static helpers keep no state.

#ifndef FIELDTYPES_BASEFIELDTYPE_H
#define FIELDTYPES_BASEFIELDTYPE_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "fieldtypes/QorNamespace.h"
#include "hvn/HVNDataType.h"

namespace QOR_NAMESPACE {

// One element found by parse_complex_string.
struct tag_value_pair {
    std::string tag;
    std::string value;
};

class BaseFieldType {
public:
    explicit BaseFieldType(HVNDataType type);
    BaseFieldType(unsigned char* address, HVNDataType type);
    BaseFieldType(const BaseFieldType& other) = default;
    BaseFieldType& operator=(const BaseFieldType& other) = default;
    virtual ~BaseFieldType();

    virtual bool xml_to_znqb(const pugi::xml_node* node, uint64_t* parts_given) = 0;
    virtual uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const = 0;
    // 0 when equal. The second 16-bit argument is not read.
    virtual int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const;
    virtual uint32_t get_enum_val() const;
    virtual bool get_as_bool() const;
    virtual uint64_t get_as_uint64() const;
    virtual int64_t get_as_int64() const;
    virtual float get_as_float() const;
    virtual double get_as_double() const;
    virtual void set_address(unsigned char* address);
    // Writes the value's text as znqb_to_xml gives it with room for 272 bytes.
    virtual void print(std::ostream& os) const;

    unsigned char* get_address() const { return m_address; }
    HVNDataType get_type() const { return m_type; }
    void set_type(HVNDataType type) { m_type = type; }

    // The text cut before its first byte below 0x20, with & < > ' " replaced
    // by their entities ("&amp;", "&lt;", "&gt;", "&#39;", "&quot;") and
    // what XML cannot hold (ill-formed UTF-8, U+FFFE, U+FFFF) by '?'
    // (XmlEscaper::kFieldText).
    static std::string add_escape_chars(std::string text);
    // Appends the escaped form of text to out (as add_escape_chars).
    static void append_escaped(std::string& out, std::string_view text);
    // True for the empty text and for "#BLANK#" in any letter case.
    static bool isNullOrBlank(const char* text);

    // Set by the caller before a conversion; only the real type reads it.
    bool m_blank;

protected:
    // Copies text and a NUL to out when both fit in size bytes and returns
    // length; otherwise writes nothing and returns 0.
    static uint32_t put_text(unsigned char* out, uint32_t size, const char* text, size_t length);
    // compare_field of the types whose value is a QelBuffer: another type
    // than own throws "incompatible type comparision"; 0 for the same length
    // and bytes, else -1.
    int compare_buffer_value(BaseFieldType* other, uint16_t other_type, HVNDataType own) const;
    // The text of the node's first character-data child, or "".
    static const char* node_text(const pugi::xml_node* node) { return node->child_value(); }

    // Replaces the five entities by their characters; "&amp;" last, so a
    // text escaped once is restored exactly.
    static void remove_escape_chars(std::string& text);

    // Finds <tag>content</tag> in text (tags compared ignoring case):
    // 1 with content set, 0 for an empty element, -1 when a tag is missing.
    int extract_content(const std::string& text, const char* tag, std::string& content) const;
    // As above, copying the content and a NUL to *out (room is the caller's).
    int extract_content(const char* text, const char* tag, char** out, uint64_t& length) const;
    // "TRUE" or "FALSE" in any case: 1 with value set; -2 for other content.
    int extract_boolean_value(const std::string& text, const char* tag, bool& value) const;
    // Splits a run of elements into (tag, content) pairs numbered from 0.
    int parse_complex_string(const std::string& text, std::map<int, tag_value_pair>& out);

    unsigned char* m_address;
    HVNDataType m_type;
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_BASEFIELDTYPE_H
