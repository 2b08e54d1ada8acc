/*
 * Treats the bound address as a QelBuffer header and converts its bytes to and from XML text.
 * xml_to_znqb decodes five entities into the existing data, whose length is the capacity on entry
 * and the count written on success; znqb_to_xml escapes the bytes through XmlEscaper.
 */
#include "fieldtypes/BufferFieldType.h"

#include <cstring>

#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/XmlEscaper.h"

namespace QOR_NAMESPACE {

namespace {

// The entity at text[i..] that the stored format decodes, and its size.
char decode_entity(const char* text, size_t i, size_t length, size_t& consumed) {
    size_t left = length - i;
    // Fewer than four bytes from '&' onward cannot hold even "&gt;".
    if (left <= 3) {
        return 0;
    }
    const char* p = text + i + 1;
    if (left > 4 && std::strncmp(p, "#39;", 4) == 0) {
        consumed = 5;
        return '\'';
    }
    if (left > 4 && std::strncmp(p, "amp;", 4) == 0) {
        consumed = 5;
        return '&';
    }
    if (std::strncmp(p, "gt;", 3) == 0) {
        consumed = 4;
        return '>';
    }
    if (std::strncmp(p, "lt;", 3) == 0) {
        consumed = 4;
        return '<';
    }
    if (left > 5 && std::strncmp(p, "quot;", 5) == 0) {
        consumed = 6;
        return '"';
    }
    return 0;
}

}  // namespace

BufferFieldType::BufferFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

BufferFieldType::~BufferFieldType() = default;

QelBuffer BufferFieldType::get() const {
    return CodecIterators::load(m_address);
}

// Rewrites the whole header with only length changed, keeping the data pointer as loaded.
void BufferFieldType::set_length(uint32_t length) {
    QelBuffer buffer = get();
    buffer.length = length;
    std::memcpy(m_address, &buffer, sizeof buffer);
}

bool BufferFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    const char* text = node_text(node);
    size_t length = std::strlen(text);
    QelBuffer buffer = get();
    uint32_t written = 0;
    for (size_t i = 0; i < length;) {
        char c = text[i];
        size_t consumed = 1;
        if (c == '&') {
            char decoded = decode_entity(text, i, length, consumed);
            if (decoded != 0) {
                c = decoded;
            } else {
                // An unknown or cut-off entity keeps '&' as a plain byte and reading goes on after
                // it: "&x;" stores "&x;".
                consumed = 1;
            }
        }
        // Refused once the capacity is full, with the bytes already stored kept but length
        // unchanged; an empty text sets length 0 even with a null data pointer.
        if (written >= buffer.length || buffer.data == nullptr) {
            return false;
        }
        buffer.data[written++] = static_cast<unsigned char>(c);
        i += consumed;
    }
    set_length(written);
    return true;
}

uint32_t BufferFieldType::write_escaped(unsigned char* out, uint32_t size,
                                        const unsigned char* data, uint32_t length) {
    return static_cast<uint32_t>(
        XmlEscaper::write(out, size, std::string_view(reinterpret_cast<const char*>(data), length),
                          XmlEscaper::kFieldText));
}

uint32_t BufferFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    QelBuffer buffer = get();
    // An empty buffer writes nothing, which callers read as an empty element.
    if (buffer.length == 0 || buffer.data == nullptr || out == nullptr) {
        return 0;
    }
    return write_escaped(out, size, buffer.data, buffer.length);
}

}  // namespace QOR_NAMESPACE
