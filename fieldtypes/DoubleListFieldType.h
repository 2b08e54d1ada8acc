// Field type of the dictionary's lists of doubles, written as "DOUBLE" elements with ten decimals
// (Float64FieldType). The list working is VectorListFieldType's.

#ifndef FIELDTYPES_DOUBLELISTFIELDTYPE_H
#define FIELDTYPES_DOUBLELISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/Float64FieldType.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

// Tells VectorListFieldType how one list entry is held, tagged, parsed, encoded, decoded and
// written. Each entry is a plain double, parsed and formatted through a temporary Float64FieldType
// and encoded under the codec's float tag.
struct DoubleListTraits {
    using Holder = double;
    // The entry tag is the codec's float type, which matches znqbEncodeFloat and znqbDecodeFloat
    // below; both take the double by address.
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_FLOAT;
    static constexpr const char* kOpen = "<DOUBLE>";
    static constexpr const char* kClose = "</DOUBLE>\n";
    static constexpr bool kSkipBlank = true;
    static constexpr bool kElementFailureFails = false;

    static bool read(const pugi::xml_node& child, Holder& holder) {
        // Binding the field to the holder's bytes makes the parsed value land directly in the list
        // entry, with no copy afterwards.
        Float64FieldType field(reinterpret_cast<unsigned char*>(&holder), E_HVN_TYPE_FLOAT64);
        return field.xml_to_znqb(&child, nullptr);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        return znqbEncodeFloat(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeFloat(enc, &holder);
    }
    static void append(const Holder& holder, std::string& text) {
        append_element<Float64FieldType>(holder, E_HVN_TYPE_FLOAT64, text);
    }
};

class DoubleListFieldType final : public VectorListFieldType<DoubleListTraits> {
public:
    explicit DoubleListFieldType(unsigned char* address = nullptr,
                                 HVNDataType type = E_HVN_TYPE_BUFFER_DOUBLE_LIST)
        : VectorListFieldType(address, type) {}
    DoubleListFieldType(const DoubleListFieldType& other) = default;
    ~DoubleListFieldType() override = default;
    // Copies nothing.
    DoubleListFieldType& operator=(const DoubleListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_DOUBLELISTFIELDTYPE_H
