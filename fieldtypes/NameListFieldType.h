// A list of names (byte strings) as "NAME" elements over a ZNQB vector of
// buffers. No dictionary type uses it (type 20 is SymbolListFieldType); it
// is for code that builds one over a value itself.
//
// Every child is an entry (no blank test): its text goes through
// AsciiBufferFieldType (one more level of entities decoded) into a 272-byte
// area; a name that does not fit, or whose encoding does not fit the
// 272-byte entry area (names above 269 bytes), fails the list. An empty
// name is stored as the code 0 and writes no element. A name is written
// escaped twice (its reader decodes two levels), whole.

#ifndef FIELDTYPES_NAMELISTFIELDTYPE_H
#define FIELDTYPES_NAMELISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/AsciiBufferFieldType.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

struct NameListTraits {
    struct Holder {
        QelBuffer name;
        unsigned char area[kListEntryScratch];
    };
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_BUFFER;
    static constexpr const char* kOpen = "<NAME>";
    static constexpr const char* kClose = "</NAME>\n";
    static constexpr bool kSkipBlank = false;
    static constexpr bool kElementFailureFails = true;

    static bool read(const pugi::xml_node& child, Holder& holder) {
        holder.name = QelBuffer{kListEntryScratch, holder.area};
        AsciiBufferFieldType field(reinterpret_cast<unsigned char*>(&holder.name),
                                   E_HVN_TYPE_BUFFER_ASCII_STRING);
        return field.xml_to_znqb(&child, nullptr);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        return znqbEncodeBuffer(iter, &holder.name);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeBuffer(enc, &holder.name);
    }
    static void append(const Holder& holder, std::string& text) {
        std::string once;
        BaseFieldType::append_escaped(
            once,
            std::string_view(reinterpret_cast<const char*>(holder.name.data), holder.name.length));
        BaseFieldType::append_escaped(text, once);
    }
};

class NameListFieldType final : public VectorListFieldType<NameListTraits> {
public:
    explicit NameListFieldType(unsigned char* address = nullptr,
                               HVNDataType type = E_HVN_TYPE_BUFFER_NAME_LIST)
        : VectorListFieldType(address, type) {}
    NameListFieldType(const NameListFieldType& other) = default;
    ~NameListFieldType() override = default;
    // Copies nothing.
    NameListFieldType& operator=(const NameListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_NAMELISTFIELDTYPE_H
