// Field type of the dictionary's lists of time stamps, written as "DATETIME" elements
// (DateTimeFieldType texts). The list working is VectorListFieldType's.

#ifndef FIELDTYPES_DATETIMELISTFIELDTYPE_H
#define FIELDTYPES_DATETIMELISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/DateTimeFieldType.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

// Tells VectorListFieldType how one list entry is held, tagged, parsed, encoded, decoded and
// written. Each entry is a znqbDateTime that is parsed through a temporary DateTimeFieldType bound
// to it.
struct DateTimeListTraits {
    using Holder = znqbDateTime;
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_DATETIME;
    static constexpr const char* kOpen = "<DATETIME>";
    static constexpr const char* kClose = "</DATETIME>\n";
    static constexpr bool kSkipBlank = true;
    static constexpr bool kElementFailureFails = false;

    static bool read(const pugi::xml_node& child, Holder& holder) {
        // The temporary field is bound to the holder's own bytes, so parsing writes the time stamp
        // straight into the list entry. On refused text the holder keeps its previous bytes, as
        // DateTimeFieldType keeps its value.
        DateTimeFieldType field(reinterpret_cast<unsigned char*>(&holder), E_HVN_TYPE_DATETIME);
        return field.xml_to_znqb(&child, nullptr);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        // The codec's date-time encoder reads the holder by address; decode fills the holder from
        // one encoded entry.
        return znqbEncodeDateTime(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeDateTime(enc, &holder);
    }
    static void append(const Holder& holder, std::string& text) {
        append_element<DateTimeFieldType>(holder, E_HVN_TYPE_DATETIME, text);
    }
};

class DateTimeListFieldType final : public VectorListFieldType<DateTimeListTraits> {
public:
    explicit DateTimeListFieldType(unsigned char* address = nullptr,
                                   HVNDataType type = E_HVN_TYPE_BUFFER_DATE_TIME_LIST)
        : VectorListFieldType(address, type) {}
    DateTimeListFieldType(const DateTimeListFieldType& other) = default;
    ~DateTimeListFieldType() override = default;
    // Copies nothing.
    DateTimeListFieldType& operator=(const DateTimeListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_DATETIMELISTFIELDTYPE_H
