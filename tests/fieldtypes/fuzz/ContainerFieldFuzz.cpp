// Feeds bytes from a handler to every container field type's znqb_to_xml.
// The first byte picks the type; the rest is the value's encoded bytes, in a
// heap block of exactly their size.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fieldtypes/DateListFieldType.h"
#include "fieldtypes/DateTimeListFieldType.h"
#include "fieldtypes/DoubleListFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/FieldValueException.h"
#include "fieldtypes/Int32ListFieldType.h"
#include "fieldtypes/LongListFieldType.h"
#include "fieldtypes/MapFieldType.h"
#include "fieldtypes/NameListFieldType.h"
#include "fieldtypes/OrderBookFieldType.h"
#include "fieldtypes/SymbolListFieldType.h"
#include "fieldtypes/TimeListFieldType.h"
#include "fieldtypes/ZnqbRealListFieldType.h"
#include "fieldtypes/znqbElementListFieldType.h"

using namespace QOR_NAMESPACE;

namespace {

template <class T>
void convert(unsigned char* address, unsigned char* out, uint32_t size) {
    T field(address);
    try {
        uint32_t n = field.znqb_to_xml(out, size);
        if (n > size) {
            __builtin_trap();
        }
    } catch (const FieldValueException&) {
        // the symbol list's answer to text that does not fit
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                               std::string(KPX_ETC_DIR) + "/private_field_list");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<unsigned char> value(data + 1, data + size);
    QelBuffer buffer{static_cast<uint32_t>(value.size()), value.empty() ? nullptr : value.data()};
    unsigned char* address = reinterpret_cast<unsigned char*>(&buffer);
    // A small output area as well, so the size limits are exercised.
    uint32_t room = (data[0] & 0x80) != 0 ? 64 : 0x80000;
    // The large area is allocated once; the small one exactly, so a write past
    // it is caught.
    static std::vector<unsigned char> large(0x80000);
    std::vector<unsigned char> small(64);
    std::vector<unsigned char>& out = room == 64 ? small : large;
    switch (data[0] % 12) {
        case 0:
            convert<SymbolListFieldType>(address, out.data(), room);
            break;
        case 1:
            convert<TimeListFieldType>(address, out.data(), room);
            break;
        case 2:
            convert<DateTimeListFieldType>(address, out.data(), room);
            break;
        case 3:
            convert<ZnqbRealListFieldType>(address, out.data(), room);
            break;
        case 4:
            convert<DoubleListFieldType>(address, out.data(), room);
            break;
        case 5:
            convert<Int32ListFieldType>(address, out.data(), room);
            break;
        case 6:
            convert<LongListFieldType>(address, out.data(), room);
            break;
        case 7:
            convert<DateListFieldType>(address, out.data(), room);
            break;
        case 8:
            convert<NameListFieldType>(address, out.data(), room);
            break;
        case 9:
            convert<MapFieldType>(address, out.data(), room);
            break;
        case 10:
            convert<OrderBookFieldType>(address, out.data(), room);
            break;
        default:
            convert<znqbElementListFieldType>(address, out.data(), room);
            break;
    }
    return 0;
}
