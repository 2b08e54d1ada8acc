#include "src/KPXClient/ExtractFieldComparator.h"

#include <cstring>
#include <exception>
#include <memory>

#include <pugixml.hpp>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "kpxapi/MessageTypes.h"
#include "src/KPXClient/ExceptionText.h"

namespace PLUV {

namespace {

using KPXAPI::t_dbe_global_field;
using QOR_NAMESPACE::FieldItem;
using QOR_NAMESPACE::FieldTypePool;
using QOR_NAMESPACE::FieldTypePoolManager;

// Warnings and criticals of the leaves are the client's; a handle is made
// for the rare line, so none outlives the log manager it found.
ONX::LogHandle filter_log() {
    return ONX::LogHandle("KPXClient");
}

const char* const kBlank = "#BLANK#";
const char* const kBlankReal = "<value>#BLANK#</value>";

// The borrowed field type object goes back to its pool on every path.
struct Borrowed {
    FieldTypePool* pool;
    FieldItem* item;
    ~Borrowed() { pool->return_field(item); }
};

// The comparison value's buffer is ours; the field must not free it.
struct OwnedBuffer {
    t_dbe_global_field& field;
    std::unique_ptr<unsigned char[]> data;
    ~OwnedBuffer() {
        if (data) {
            field.set_buffer(nullptr, 0);
        }
    }
};

}  // namespace

ExtractFieldComparator::ExtractFieldComparator(std::int16_t fid, std::string value)
    : m_fid(fid), m_value(std::move(value)) {}

std::string ExtractFieldComparator::acronym_text() const {
    const FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    const auto* info = manager != nullptr ? manager->get_fid_info(m_fid) : nullptr;
    return info != nullptr ? " for acronym " + info->name : std::string();
}

bool ExtractFieldComparator::compare(const std::vector<t_dbe_global_field>& fields) const {
    const t_dbe_global_field* record = nullptr;
    for (const t_dbe_global_field& f : fields) {
        if (f.field_number == m_fid) {
            record = &f;
            break;
        }
    }
    if (record == nullptr) {
        return false;
    }

    const std::string wrapped = "<ROOT>" + m_value + "</ROOT>";
    pugi::xml_document document;
    if (!document.load_buffer(wrapped.data(), wrapped.size())) {
        return false;
    }
    const pugi::xml_node root = document.child("ROOT");

    // A dictionary reload may leave no manager, and an unknown id or an
    // exhausted pool no object: the value cannot be had, so no match.
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    FieldTypePool* pool = manager != nullptr ? manager->get_pool_from_fid(m_fid) : nullptr;
    if (pool == nullptr) {
        return false;
    }
    t_dbe_global_field value;
    Borrowed borrowed{pool, pool->get_field(value.value)};
    if (borrowed.item == nullptr || borrowed.item->field == nullptr) {
        return false;
    }
    QOR_NAMESPACE::BaseFieldType* type_object = borrowed.item->field;
    const std::int32_t type = type_object->get_type();
    const bool buffer_type = t_dbe_global_field::hvn_type_is_buffer(type);
    OwnedBuffer buffer{value, nullptr};

    bool blank = false;
    bool converted = true;
    try {
        if (type != E_HVN_TYPE_HVN_REAL && m_value == kBlank) {
            blank = true;
        } else {
            blank = type == E_HVN_TYPE_HVN_REAL && m_value.find(kBlankReal) != std::string::npos;
            if (buffer_type) {
                const std::uint32_t size = static_cast<std::uint32_t>(m_value.size()) +
                                           (type >= E_HVN_TYPE_BUFFER_NAME_LIST ? 5 : 0);
                buffer.data.reset(new unsigned char[size == 0 ? 1 : size]());
                value.set_buffer(buffer.data.get(), size);
            }
            // A pooled object keeps the blank flag of its last borrower.
            type_object->m_blank = blank;
            std::uint64_t parts_given = 0;
            converted = type_object->xml_to_znqb(&root, &parts_given);
            for (int i = 0; i < 8; ++i) {
                value.subfield_mod[i] = (parts_given & (1ULL << i)) == 0
                                            ? KPXAPI::C_HVN_SUBFIELD_UNCHANGED
                                            : KPXAPI::C_HVN_SUBFIELD_APPLY;
            }
            value.hvn_type = type;
            value.size = t_dbe_global_field::hvn_type_size(type);
        }
    } catch (const std::exception& e) {
        ONX_LOG_WRN(filter_log(), 90215, this,
                    ", exception type : " << exception_type(e) << ", details: " << e.what()
                                          << ". Unable to convert comparator value of " << m_value
                                          << acronym_text());
        return false;
    } catch (...) {
        ONX_LOG_CRI(filter_log(), 90215, this,
                    ", unexpected exception, might need to restart the application to avoid "
                    "unexpected behaviour!!!Unable to convert comparator value of "
                        << m_value << acronym_text());
        throw;
    }
    // A value the field type refused is not a value: comparing what the
    // refused conversion left would match zero-valued fields.
    if (!converted) {
        ONX_LOG_WRN(filter_log(), 90215, this,
                    "Unable to convert comparator value of " << m_value << acronym_text());
        return false;
    }

    if (blank || record->blank) {
        return blank && record->blank;
    }
    if (!buffer_type) {
        return std::memcmp(record->value, value.value, value.size) == 0;
    }
    const std::uint32_t length = value.buffer_length();
    if (record->buffer_length() != length) {
        return false;
    }
    return length == 0 || std::memcmp(record->buffer(), value.buffer(), length) == 0;
}

}  // namespace PLUV
