// Field type of the dictionary's lists of reals, written as "REAL" elements holding "format" and
// "value" children (RealFieldType). Children are taken when RealFieldType accepts them (their own
// text is not looked at). The list working is VectorListFieldType's.

#ifndef FIELDTYPES_ZNQBREALLISTFIELDTYPE_H
#define FIELDTYPES_ZNQBREALLISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/RealFieldType.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

struct ZnqbRealListTraits {
    using Holder = znqbReal;
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_REAL;
    static constexpr const char* kOpen = "<REAL>";
    static constexpr const char* kClose = "</REAL>\n";
    static constexpr bool kSkipBlank = false;
    static constexpr bool kElementFailureFails = false;

    static bool read(const pugi::xml_node& child, Holder& holder) {
        uint64_t parts = 0;
        RealFieldType field(reinterpret_cast<unsigned char*>(&holder), E_HVN_TYPE_HVN_REAL);
        return field.xml_to_znqb(&child, &parts);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        return znqbEncodeReal(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeReal(enc, &holder);
    }
    static void append(const Holder& holder, std::string& text) {
        append_element<RealFieldType>(holder, E_HVN_TYPE_HVN_REAL, text);
    }
};

class ZnqbRealListFieldType final : public VectorListFieldType<ZnqbRealListTraits> {
public:
    explicit ZnqbRealListFieldType(unsigned char* address = nullptr,
                                   HVNDataType type = E_HVN_TYPE_BUFFER_REAL_LIST)
        : VectorListFieldType(address, type) {}
    ZnqbRealListFieldType(const ZnqbRealListFieldType& other) = default;
    ~ZnqbRealListFieldType() override = default;
    // Copies nothing.
    ZnqbRealListFieldType& operator=(const ZnqbRealListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_ZNQBREALLISTFIELDTYPE_H
