// Field type of the dictionary's lists of times of day, written as "TIME" elements (TimeFieldType
// texts). The list working is VectorListFieldType's.

#ifndef FIELDTYPES_TIMELISTFIELDTYPE_H
#define FIELDTYPES_TIMELISTFIELDTYPE_H

#include "Data/Impl/znqbPrimitiveDecoders.h"
#include "Data/Impl/znqbPrimitiveEncoders.h"
#include "fieldtypes/ListEntryText.h"
#include "fieldtypes/TimeFieldType.h"
#include "fieldtypes/VectorListFieldType.h"

namespace QOR_NAMESPACE {

// Gives VectorListFieldType one znqbTime per TIME child, using TimeFieldType's text rules for both
// reading and writing.
struct TimeListTraits {
    using Holder = znqbTime;
    // Stored as the vector header's containerType when a list is encoded.
    static constexpr uint8_t kEntryType = ZNQB_DATA_DT_TIME;
    static constexpr const char* kOpen = "<TIME>";
    static constexpr const char* kClose = "</TIME>\n";
    static constexpr bool kSkipBlank = true;
    // A child that TimeFieldType refuses is skipped, and the rest of the list is still encoded.
    static constexpr bool kElementFailureFails = false;

    static bool read(const pugi::xml_node& child, Holder& holder) {
        // The field is bound to the holder itself, so a successful read writes the parsed time
        // straight into it; a refused text leaves the value-initialised holder unchanged.
        TimeFieldType field(reinterpret_cast<unsigned char*>(&holder), E_HVN_TYPE_TIME);
        // No parts pointer is passed, so nothing is reported about which time parts were given.
        return field.xml_to_znqb(&child, nullptr);
    }
    static znqbRet encode(znqbEncodeIterator* iter, const Holder& holder) {
        return znqbEncodeTime(iter, &holder);
    }
    static znqbRet decode(const znqbEncBuffer* enc, Holder& holder) {
        return znqbDecodeTime(enc, &holder);
    }
    static void append(const Holder& holder, std::string& text) {
        // When nothing is appended, VectorListFieldType removes the opening tag it already wrote,
        // so no empty TIME element appears.
        append_element<TimeFieldType>(holder, E_HVN_TYPE_TIME, text);
    }
};

class TimeListFieldType final : public VectorListFieldType<TimeListTraits> {
public:
    explicit TimeListFieldType(unsigned char* address = nullptr,
                               HVNDataType type = E_HVN_TYPE_BUFFER_TIME_LIST)
        : VectorListFieldType(address, type) {}
    TimeListFieldType(const TimeListFieldType& other) = default;
    ~TimeListFieldType() override = default;
    // Copies nothing.
    TimeListFieldType& operator=(const TimeListFieldType&) { return *this; }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_TIMELISTFIELDTYPE_H
