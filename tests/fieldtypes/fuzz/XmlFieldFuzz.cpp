// Feeds XML from a request to every field type's xml_to_znqb, the way the
// request reader does (value area of 24 bytes; buffer types get a block of
// the element's length plus 5), then writes the value back as XML.
// The first byte picks the data type (1..30); the rest is the element.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/FieldValueException.h"

using namespace QOR_NAMESPACE;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                               std::string(KPX_ETC_DIR) + "/private_field_list");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    int code = 1 + data[0] % 30;
    pugi::xml_document doc;
    if (!doc.load_buffer(data + 1, size - 1)) {
        return 0;
    }
    pugi::xml_node node = doc.first_child();
    FieldTypePool* pool = FieldTypePoolManager::instance()->get_pool(code);
    alignas(8) unsigned char area[24] = {};
    std::vector<unsigned char> block(size + 5);
    if (code > E_HVN_TYPE_HVN_REAL) {
        QelBuffer buffer{static_cast<uint32_t>(block.size()), block.data()};
        std::memcpy(area, &buffer, sizeof buffer);
    }
    FieldItem* item = pool->get_field(area);
    uint64_t parts = 0;
    item->field->m_blank = (data[0] & 0x80) != 0;
    if (item->field->xml_to_znqb(&node, &parts)) {
        static std::vector<unsigned char> out(0x80000);  // allocated once
        uint32_t room = code < 19 ? 0xFFFF : 0x80000;
        try {
            uint32_t n = item->field->znqb_to_xml(out.data(), room);
            if (n > room) {
                __builtin_trap();
            }
        } catch (const FieldValueException&) {
        }
    }
    pool->return_field(item);
    return 0;
}
