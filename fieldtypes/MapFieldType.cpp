/*
 * Field type of dictionary map values whose entries are element lists; XML conversion goes to
 * MapXmlCodec over the QelBuffer at the value address, and comparison goes to the shared buffer
 * comparison.
 */
#include "fieldtypes/MapFieldType.h"

#include <cstring>

#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/MapXmlCodec.h"

namespace QOR_NAMESPACE {

MapFieldType::MapFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

MapFieldType::~MapFieldType() = default;

bool MapFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    // A missing or empty node empties the map by zeroing the stored length while keeping its data
    // pointer.
    if (node == nullptr || node->empty()) {
        QelBuffer value = CodecIterators::load(m_address);
        value.length = 0;
        std::memcpy(m_address, &value, sizeof value);
        return true;
    }
    return MapXmlCodec::xml_to_value(*node, m_address, ZNQB_DATA_DT_ELEMENT_LIST);
}

uint32_t MapFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    return MapXmlCodec::value_to_xml(m_address, out, size);
}

int MapFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_MAP);
}

}  // namespace QOR_NAMESPACE
