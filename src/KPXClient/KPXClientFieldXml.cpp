// KPXClient: field values of notifications written as XML elements.
#include <exception>
#include <stdexcept>
#include <vector>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/FieldValueException.h"
#include "kpxapi/MessageTypes.h"
#include "src/KPXClient/ExtractSOAPMessage.h"
#include "src/KPXClient/KPXClient.h"

namespace PLUV {

namespace {

using KPXAPI::t_dbe_global_field;
using QOR_NAMESPACE::FieldItem;
using QOR_NAMESPACE::FieldTypePool;
using QOR_NAMESPACE::FieldTypePoolManager;

// Output capacities in bytes: types below E_HVN_TYPE_BUFFER_BINARY convert into the small buffer,
// that type and above into the large one, so one field's XML is capped at 65535 or 524288 bytes.
constexpr std::uint32_t kSmallOutput = 65535;
constexpr std::uint32_t kLargeOutput = 524288;

// Output of this thread's conversions: never shared between threads, and
// allocated once per thread and size rather than once per field.
unsigned char* output_buffer(bool large) {
    // Each thread has its own pair, and a buffer is sized on its first request and never resized,
    // so the returned pointer stays valid and the next conversion of that size overwrites it.
    thread_local std::vector<unsigned char> small;
    thread_local std::vector<unsigned char> big;
    std::vector<unsigned char>& buffer = large ? big : small;
    if (buffer.empty()) {
        buffer.resize(large ? kLargeOutput : kSmallOutput);
    }
    return buffer.data();
}

// Neither argument is escaped, so text must already be XML: element("PRICE", "5") gives
// "<PRICE>5</PRICE>".
std::string element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

std::string failure(std::int16_t fid) {
    return "KPXClient::field_to_xml conversion failure FIELD:" + std::to_string(fid);
}

void warn(const std::string& text) {
    ONX::LogHandle log("KPXClient");
    ONX_LOG_WRN(log, 0, nullptr, text);
}

}  // namespace

std::string KPXClient::make_field_name(const t_dbe_global_field& field) {
    return ExtractSOAPMessage::make_field_name(field);
}

bool KPXClient::value_is_empty(const unsigned char* value, std::uint32_t size, std::int32_t type) {
    return ExtractSOAPMessage::is_empty_value(value, size, type);
}

// A field that yields an empty string (missing pool or item, or a FieldValueException) adds
// nothing, while other exceptions from field_to_xml propagate out of this loop.
std::string KPXClient::instrument_to_xml(const std::vector<t_dbe_global_field>& fields) {
    std::string out = "<INSTRUMENT>";
    for (const t_dbe_global_field& field : fields) {
        out += field_to_xml(field);
    }
    out += "</INSTRUMENT>";
    return out;
}

std::string KPXClient::field_to_xml(const t_dbe_global_field& field) {
    const std::int32_t type = field.hvn_type;
    // A NO_DATA field is only logged; conversion continues with the checks below.
    if (type == E_HVN_TYPE_NO_DATA) {
        warn("KPXClient::field_to_xml::E_HVN_TYPE_NO_DATA FIELD:" +
             std::to_string(field.field_number));
    }
    // Blank HVN_REAL fields skip this marker and go through the field type with m_blank set, so
    // their text comes from znqb_to_xml.
    if (field.blank && type != E_HVN_TYPE_HVN_REAL) {
        return element(make_field_name(field), "#BLANK#");
    }
    if (t_dbe_global_field::hvn_type_is_buffer(type) &&
        value_is_empty(field.value, field.size, type)) {
        return element(make_field_name(field), "");
    }
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    FieldTypePool* pool = manager != nullptr ? manager->get_pool(type) : nullptr;
    if (pool == nullptr) {
        warn(failure(field.field_number) + " REASON:pool null");
        return std::string();
    }
    // The field type only reads the value it is bound to.
    FieldItem* item = pool->get_field(const_cast<unsigned char*>(field.value));
    // An item without a field is handed back here, because the scope guard below does not exist
    // yet on this path.
    if (item == nullptr || item->field == nullptr) {
        if (item != nullptr) {
            pool->return_field(item);
        }
        warn(failure(field.field_number) + " REASON:fielditem null");
        return std::string();
    }
    // Returns the item to the pool on every exit from here on, including the returns in the try
    // block and exceptions rethrown from the catch blocks.
    struct Return {
        FieldTypePool* pool;
        FieldItem* item;
        ~Return() { pool->return_field(item); }
    } give_back{pool, item};
    try {
        const bool large = type >= E_HVN_TYPE_BUFFER_BINARY;
        const std::uint32_t capacity = large ? kLargeOutput : kSmallOutput;
        unsigned char* out = output_buffer(large);
        item->field->m_blank = field.blank;
        std::uint32_t length = item->field->znqb_to_xml(out, capacity);
        // Clamps a reported length beyond the buffer, so the string copy never reads past the
        // capacity.
        if (length > capacity) {
            length = capacity;
        }
        return element(make_field_name(field),
                       std::string(reinterpret_cast<const char*>(out), length));
    } catch (const QOR_NAMESPACE::FieldValueException& e) {
        warn(failure(field.field_number) + " REASON:Exception - " + e.what());
        return std::string();
    } catch (const std::exception& e) {
        const std::string text = failure(field.field_number) + " REASON:Exception - " + e.what();
        warn(text);
        throw std::logic_error(text + "\n");
    } catch (...) {
        const std::string text = failure(field.field_number) + " REASON:Exception - unhandled";
        warn(text);
        throw std::runtime_error(text);
    }
}

}  // namespace PLUV
