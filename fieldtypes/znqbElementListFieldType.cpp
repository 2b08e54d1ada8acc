#include "fieldtypes/znqbElementListFieldType.h"

#include <strings.h>

#include <cstring>

#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbIterators.h"
#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/PrimitiveText.h"

namespace QOR_NAMESPACE {

namespace {

// 0x80000 bytes (512 KiB); print writes nothing unless the text is shorter than this.
constexpr size_t kPrintArea = 0x80000;

bool encode_element(const pugi::xml_node& node, znqbEncodeIterator* iter, std::string& storage) {
    // Children that are not REF_ELEM (compared case-insensitively) are skipped by reporting
    // success.
    if (strcasecmp(node.name(), "REF_ELEM") != 0) {
        return true;
    }
    // A missing NAM or VAL child gives pugixml's empty string, so an element with an empty name
    // can be encoded here.
    const char* name = node.child("NAM").child_value();
    PrimitiveValue value;
    PrimitiveText::from_text(ZNQB_DATA_DT_BUFFER, node.child("VAL").child_value(), value, storage);
    znqbElement element{};
    // The name points into the pugixml document and is not copied, so the node must stay alive
    // until znqbEncodeElement returns.
    element.name = QelBuffer{static_cast<uint32_t>(std::strlen(name)),
                             reinterpret_cast<unsigned char*>(const_cast<char*>(name))};
    element.dataType = ZNQB_DATA_DT_BUFFER;
    return znqbEncodeElement(iter, &element, &value.buffer) >= 0;
}

}  // namespace

znqbElementListFieldType::znqbElementListFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

znqbElementListFieldType::~znqbElementListFieldType() = default;

bool znqbElementListFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    // A null or childless node succeeds and leaves the stored value untouched.
    if (node == nullptr || node->empty()) {
        return true;
    }
    // The buffer is reused as the encoding area, and its length is replaced by the encoded length
    // only once the list completes.
    QelBuffer value = CodecIterators::load(m_address);
    znqbEncodeIterator iter;
    CodecIterators::start_encode(&iter, value);
    znqbElementList list{};
    if (znqbEncodeElementListInit(&iter, &list) < 0) {
        return false;
    }
    std::string storage;
    for (pugi::xml_node child = node->first_child(); child; child = child.next_sibling()) {
        if (!encode_element(child, &iter, storage)) {
            // The list is closed as abandoned, and m_address keeps its old length.
            znqbEncodeElementListComplete(&iter, false);
            return false;
        }
    }
    if (znqbEncodeElementListComplete(&iter, true) < 0) {
        return false;
    }
    value.length = znqbGetEncodedLength(&iter);
    std::memcpy(m_address, &value, sizeof value);
    return true;
}

std::string znqbElementListFieldType::decodeElementListBuffer2String(const QelBuffer& buffer) {
    std::string text;
    if (buffer.length == 0 || buffer.data == nullptr) {
        return text;
    }
    znqbDecodeIterator iter;
    CodecIterators::start_decode(&iter, buffer);
    znqbElementList list{};
    // Any other result, such as no data or a failure, gives empty text.
    if (znqbDecodeElementList(&iter, &list) != ZNQB_RET_DECODE_ENTRIES) {
        return text;
    }
    for (;;) {
        znqbElement element{};
        if (znqbDecodeElement(&iter, &element) != ZNQB_RET_SUCCESS) {
            break;  // the end, or a failure: the lines so far are kept
        }
        // Elements whose data type is not a buffer, and elements without a name, produce no line.
        if (element.dataType != ZNQB_DATA_DT_BUFFER || element.name.length == 0) {
            continue;
        }
        text += "<REF_ELEM><NAM>";
        append_escaped(text, std::string_view(reinterpret_cast<const char*>(element.name.data),
                                              element.name.length));
        text += "</NAM><VAL>";
        append_escaped(text, PrimitiveText::to_text(element.encData, ZNQB_DATA_DT_BUFFER));
        text += "</VAL></REF_ELEM>\n";
    }
    return text;
}

uint32_t znqbElementListFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    std::string text = decodeElementListBuffer2String(CodecIterators::load(m_address));
    // The text must be strictly shorter than size and is never cut: for example, 40 bytes of text
    // with size 40 gives 0.
    if (text.empty() || text.size() >= size || out == nullptr) {
        return 0;
    }
    std::memcpy(out, text.data(), text.size());
    return static_cast<uint32_t>(text.size());
}

int znqbElementListFieldType::compare_field(BaseFieldType* other, uint16_t other_type,
                                            uint16_t) const {
    // The value is compared as a buffer under E_HVN_TYPE_BUFFER_ELEMENT_LIST; the third argument
    // is ignored.
    return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_ELEMENT_LIST);
}

void znqbElementListFieldType::print(std::ostream& os) const {
    // What znqb_to_xml gives with the writers' 512 KiB area.
    std::string text = decodeElementListBuffer2String(CodecIterators::load(m_address));
    // This is the same strict fit test that znqb_to_xml applies, here with size 0x80000.
    if (text.size() < kPrintArea) {
        os << text;
    }
}

}  // namespace QOR_NAMESPACE
