/*
 * Converts an order-book value between its map XML and the ZNQB encoding at m_address. Both
 * directions go to MapXmlCodec, with field lists as the entry container.
 */
#include "fieldtypes/OrderBookFieldType.h"

#include <cstring>

#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/MapXmlCodec.h"

namespace QOR_NAMESPACE {

OrderBookFieldType::OrderBookFieldType(unsigned char* address, HVNDataType type)
    : BaseFieldType(address, type) {}

OrderBookFieldType::~OrderBookFieldType() = default;

bool OrderBookFieldType::xml_to_znqb(const pugi::xml_node* node, uint64_t*) {
    if (node == nullptr || node->empty()) {
        return true;  // nothing to encode; the value is left as it is
    }
    return MapXmlCodec::xml_to_value(*node, m_address, ZNQB_DATA_DT_FIELD_LIST);
}

uint32_t OrderBookFieldType::znqb_to_xml(unsigned char* out, uint32_t size) const {
    return MapXmlCodec::value_to_xml(m_address, out, size);
}

// Gives equality only, through compare_buffer_value against the map-of-field-lists type; it gives
// no ordering.
int OrderBookFieldType::compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const {
    return compare_buffer_value(other, other_type, E_HVN_TYPE_BUFFER_MAP_FIELDLIST);
}

}  // namespace QOR_NAMESPACE
