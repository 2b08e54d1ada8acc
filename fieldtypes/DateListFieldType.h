// Field type of the dictionary's lists of dates, written as "DATE" elements (DateFieldType texts).
// The list working is VectorListFieldType's.

#ifndef FIELDTYPES_DATELISTFIELDTYPE_H
#define FIELDTYPES_DATELISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/DateFieldType.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

// Tells VectorListFieldType how one list entry is held, tagged, parsed, encoded, decoded and
// written. Each entry is a znqbDate that is parsed through a temporary DateFieldType bound to it.
struct DateListTraits {
    using Holder = znqbDate;
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_DATE;
    static constexpr const char* kOpen = "<DATE>";
    static constexpr const char* kClose = "</DATE>\n";
    static constexpr bool kSkipBlank = true;
    static constexpr bool kElementFailureFails = false;

    static bool read(const pugi::xml_node& child, Holder& holder) {
        // The temporary field is bound to the holder's own bytes, so parsing writes the date
        // straight into the list entry. On refused text the holder keeps its previous bytes, as
        // DateFieldType keeps its value.
        DateFieldType field(reinterpret_cast<unsigned char*>(&holder), E_HVN_TYPE_DATE);
        return field.xml_to_znqb(&child, nullptr);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        // The codec's date encoder takes the holder by address; decode fills the holder from one
        // encoded entry.
        return znqbEncodeDate(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeDate(enc, &holder);
    }
    static void append(const Holder& holder, std::string& text) {
        append_element<DateFieldType>(holder, E_HVN_TYPE_DATE, text);
    }
};

class DateListFieldType final : public VectorListFieldType<DateListTraits> {
public:
    explicit DateListFieldType(unsigned char* address = nullptr,
                               HVNDataType type = E_HVN_TYPE_BUFFER_DATE_LIST)
        : VectorListFieldType(address, type) {}
    DateListFieldType(const DateListFieldType& other) = default;
    ~DateListFieldType() override = default;
    // Copies nothing.
    DateListFieldType& operator=(const DateListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_DATELISTFIELDTYPE_H
