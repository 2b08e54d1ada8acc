// Field type of the dictionary's lists of 64-bit integers, written as "LONG" elements
// (Int64FieldType). The list working is VectorListFieldType's.

#ifndef FIELDTYPES_LONGLISTFIELDTYPE_H
#define FIELDTYPES_LONGLISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/Int64FieldType.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

// Traits that VectorListFieldType reads for 64-bit integer lists: each holder is one int64_t,
// parsed and written through Int64FieldType and coded with the ZNQB integer primitive.
struct LongListTraits {
    using Holder = int64_t;
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_INTEGER;
    static constexpr const char* kOpen = "<LONG>";
    static constexpr const char* kClose = "</LONG>\n";
    static constexpr bool kSkipBlank = true;
    static constexpr bool kElementFailureFails = false;

    // Binds an Int64FieldType to holder, so the child's text is read as a signed 64-bit decimal;
    // empty text stores 0, and text without a number returns false and leaves holder as it was.
    static bool read(const pugi::xml_node& child, Holder& holder) {
        Int64FieldType field(reinterpret_cast<unsigned char*>(&holder), E_HVN_TYPE_INT64);
        return field.xml_to_znqb(&child, nullptr);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        return znqbEncodeInt(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeInt(enc, &holder);
    }
    // Appends only the decimal text of holder, e.g. -42 gives "-42".
    static void append(const Holder& holder, std::string& text) {
        append_element<Int64FieldType>(holder, E_HVN_TYPE_INT64, text);
    }
};

class LongListFieldType final : public VectorListFieldType<LongListTraits> {
public:
    // Bound as E_HVN_TYPE_BUFFER_LONG_LIST unless another type is given.
    explicit LongListFieldType(unsigned char* address = nullptr,
                               HVNDataType type = E_HVN_TYPE_BUFFER_LONG_LIST)
        : VectorListFieldType(address, type) {}
    LongListFieldType(const LongListFieldType& other) = default;
    ~LongListFieldType() override = default;
    // Copies nothing.
    LongListFieldType& operator=(const LongListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_LONGLISTFIELDTYPE_H
