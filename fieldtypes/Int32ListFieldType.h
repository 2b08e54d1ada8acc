// Field type of the dictionary's lists of 32-bit integers, written as "INTEGER" elements
// (Int32FieldType; encoded widened to 64 bits, written as their low 32 bits). The list working is
// VectorListFieldType's.

#ifndef FIELDTYPES_INT32LISTFIELDTYPE_H
#define FIELDTYPES_INT32LISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/Int32FieldType.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

// Supplies VectorListFieldType's element hooks for 32-bit integers. Each entry is held as an int64
// so it can pass through znqbEncodeInt and znqbDecodeInt, and it is written back as an INTEGER
// element.
struct Int32ListTraits {
    using Holder = int64_t;
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_INTEGER;
    static constexpr const char* kOpen = "<INTEGER>";
    static constexpr const char* kClose = "</INTEGER>\n";
    static constexpr bool kSkipBlank = true;
    static constexpr bool kElementFailureFails = false;

    // Binds a temporary Int32FieldType to a local int32, so each element is parsed the same way a
    // single Int32 field is; no parts mask is requested.
    static bool read(const pugi::xml_node& child, Holder& holder) {
        int32_t number = 0;
        Int32FieldType field(reinterpret_cast<unsigned char*>(&number), E_HVN_TYPE_INT32);
        bool ok = field.xml_to_znqb(&child, nullptr);
        // The holder receives the parsed value, sign-extended, whether or not parsing succeeded;
        // ok reports the outcome to the caller.
        holder = number;
        return ok;
    }
    // The holder is passed by address as the 64-bit value that the integer encoder takes.
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        return znqbEncodeInt(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeInt(enc, &holder);
    }
    static void append(const Holder& holder, std::string& text) {
        // Only the low 32 bits are written: holder 4294967301 (2^32 + 5) appears as 5, and -1
        // stays -1.
        int32_t low = static_cast<int32_t>(static_cast<uint32_t>(holder));
        append_element<Int32FieldType>(low, E_HVN_TYPE_INT32, text);
    }
};

class Int32ListFieldType final : public VectorListFieldType<Int32ListTraits> {
public:
    // Defaults to the integer-list type code, which is the value a pool's T() construction stores.
    explicit Int32ListFieldType(unsigned char* address = nullptr,
                                HVNDataType type = E_HVN_TYPE_BUFFER_INTEGER_LIST)
        : VectorListFieldType(address, type) {}
    Int32ListFieldType(const Int32ListFieldType& other) = default;
    ~Int32ListFieldType() override = default;
    // Copies nothing.
    Int32ListFieldType& operator=(const Int32ListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_INT32LISTFIELDTYPE_H
