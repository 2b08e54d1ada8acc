/*
 * Writes the SOAP RecordReply for extracted records. Each selected field is converted from its
 * stored value to XML text by a field type object borrowed from the dictionary's pools. The
 * converted text goes into per-thread scratch buffers, and where the tags fit, the element's tags
 * are written in place around it. Within one reply, write_record_reply lends one object per type
 * through LentTypes and returns them all at the end. write_record_reply_or_fault wraps it: when a
 * conversion throws, it replaces the partial reply with a SOAP fault. Field selection comes from
 * the acronym list and m_exclude, and the query tree in m_query is owned here.
 */
#include "src/KPXClient/ExtractSOAPMessage.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/FieldValueException.h"
#include "kpxapi/MessageTypes.h"
#include "src/KPXClient/ExtractComparator.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"

namespace PLUV {

namespace {

using KPXAPI::t_dbe_global_field;
using QOR_NAMESPACE::FieldItem;
using QOR_NAMESPACE::FieldTypePool;
using QOR_NAMESPACE::FieldTypePoolManager;

// Output capacity for field types below kFirstLargeType; those at or above it get kLargeOutput.
constexpr std::uint32_t kSmallOutput = 0xFFFF;
constexpr std::uint32_t kLargeOutput = 0x80000;
constexpr std::int32_t kFirstLargeType = E_HVN_TYPE_BUFFER_BINARY;
// The attribute written on the element of every field that is not editable.
constexpr std::string_view kNotEditable = "editable=\"false\"";

// Room kept before and after the conversion output, where the element's
// tags are put around it.
constexpr std::size_t kTagRoom = 256;

// Conversion output of this thread: one buffer for the fixed-size and text
// types, one for the binary, list, map and element-list types. The output
// area starts kTagRoom bytes in and has kTagRoom bytes behind it.
unsigned char* scratch(bool large) {
    // Each thread keeps its own pair, reused across replies; they grow on first use and never
    // shrink. The small one holds 0xFFFF + 512 = 66047 bytes.
    thread_local std::vector<unsigned char> small;
    thread_local std::vector<unsigned char> big;
    std::vector<unsigned char>& buffer = large ? big : small;
    const std::size_t size = (large ? kLargeOutput : kSmallOutput) + 2 * kTagRoom;
    if (buffer.size() < size) {
        buffer.resize(size);
    }
    // Starting kTagRoom bytes in leaves room in front for the open tag that tagged writes
    // backwards from out.
    return buffer.data() + kTagRoom;
}

// "<name attributes>" and "</name>" around the text at out (length bytes)
// when they fit the room there; the whole element's span, or an empty one.
std::string_view tagged(unsigned char* out, std::uint32_t length, std::string_view name,
                        std::string_view attributes) {
    // For example, name "PRICE" with attributes editable="false" (16 bytes) needs head 5 + 2 + 17
    // = 24 and tail 5 + 3 = 8.
    const std::size_t head = name.size() + 2 + (attributes.empty() ? 0 : attributes.size() + 1);
    const std::size_t tail = name.size() + 3;
    // An empty span tells the caller to fall back to write_element, which copies the text.
    if (head > kTagRoom || tail > kTagRoom) {
        return std::string_view();
    }
    // Writes into the kTagRoom bytes before out, so out must come from scratch.
    char* at = reinterpret_cast<char*>(out) - head;
    char* const start = at;
    *at++ = '<';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    if (!attributes.empty()) {
        *at++ = ' ';
        std::memcpy(at, attributes.data(), attributes.size());
        at += attributes.size();
    }
    *at = '>';
    // The close tag follows the text directly. This stays inside the buffer because convert clamps
    // length to the capacity and kTagRoom bytes lie behind it.
    at = reinterpret_cast<char*>(out) + length;
    *at++ = '<';
    *at++ = '/';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at = '>';
    // Open tag, text and close tag are contiguous, so the reply takes the element in one append.
    return std::string_view(start, head + length + tail);
}

// The borrowed field type object goes back to its pool on every path (none
// when the pool is null: the reply's LentTypes returns it).
struct Borrowed {
    FieldTypePool* pool;
    FieldItem* item;
    ~Borrowed() {
        if (pool != nullptr) {
            pool->return_field(item);
        }
    }
};

// Keeps the span from the first open tag to the end of the first close tag
// after it; empty when either is missing.
void cut_to(std::string_view& text, std::string_view open, std::string_view close) {
    // The close tag is searched only from the open tag on. For "<a><value>1</value>" with
    // "<value>" and "</value>" this keeps "<value>1</value>"; a missing open tag leaves end at
    // npos, which empties the text.
    const std::size_t start = text.find(open);
    const std::size_t end = start == std::string_view::npos ? start : text.find(close, start);
    if (end == std::string_view::npos) {
        text = std::string_view();
        return;
    }
    text = text.substr(start, end + close.size() - start);
}

// The shared head of every conversion warning; the caller appends " REASON:...".
std::string field_text(const std::string& pux, std::int16_t fid) {
    return "ExtractSOAPMessage::value_to_text conversion failure PUX:" + pux +
           " FIELD:" + std::to_string(fid);
}

}  // namespace

// Lives for one reply, so a record with many fields of one type borrows one object for that type
// and not one per field. Both arrays are indexed by hvn_type.
struct ExtractSOAPMessage::LentTypes {
    FieldTypePool* pools[E_HVN_BASE_TYPE_HVN_TYPE_MAX] = {};
    FieldItem* items[E_HVN_BASE_TYPE_HVN_TYPE_MAX] = {};
    // The thread's scratch buffers, looked up once a reply, when a field
    // first needs one.
    unsigned char* small = nullptr;
    unsigned char* big = nullptr;

    LentTypes() = default;
    LentTypes(const LentTypes&) = delete;
    LentTypes& operator=(const LentTypes&) = delete;
    // Returns each object borrowed for the reply, including when the reply is left by an
    // exception.
    ~LentTypes() {
        for (int type = 0; type < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++type) {
            if (items[type] != nullptr) {
                pools[type]->return_field(items[type]);
            }
        }
    }

    // The object this reply holds for the type (a pool's type, so 1..30),
    // borrowed from the pool at its first use; null while the pool has none
    // free.
    FieldItem* take(FieldTypePool* pool, std::int32_t type) {
        // A null from an exhausted pool is not cached, so the next field of that type tries the
        // pool again.
        if (items[type] == nullptr) {
            items[type] = pool->get_field();
            pools[type] = pool;
        }
        return items[type];
    }
};

ExtractSOAPMessage::ExtractSOAPMessage(std::string log_name, ClientCore& client,
                                       ServiceHandler* handler)
    : GenericSOAPMessage(std::move(log_name), client, handler) {}

// The query tree belongs to this message; deleting the root frees every node.
ExtractSOAPMessage::~ExtractSOAPMessage() {
    delete m_query;
}

bool ExtractSOAPMessage::validate(std::string& reason) {
    return GenericSOAPMessage::validate(reason);
}

// A replaced query is deleted at once, so a caller must not keep a pointer into the old tree.
void ExtractSOAPMessage::set_query(ExtractComparator* query) {
    delete m_query;
    m_query = query;
    m_current_query = nullptr;
}

// The list counts as given even when the acronym is unknown. With only unknown acronyms and no
// exclusion, no field is selected.
void ExtractSOAPMessage::add_acronym(const std::string& acronym) {
    m_acronym_list_given = true;
    const FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    const auto* info = manager != nullptr ? manager->get_fid_info_from_acronym(acronym) : nullptr;
    if (info != nullptr) {
        m_acronym_fids.insert(info->fid);
    }
}

void ExtractSOAPMessage::add_acronym_fid(std::int16_t fid) {
    m_acronym_list_given = true;
    m_acronym_fids.insert(fid);
}

// Include mode selects the listed ids and exclude mode the others. For example, with list {22},
// field 22 is written and field 25 is not; with m_exclude the opposite holds.
bool ExtractSOAPMessage::is_selected(std::int16_t fid) const {
    if (!m_acronym_list_given) {
        return true;
    }
    return (m_acronym_fids.count(fid) != 0) != m_exclude;
}

void ExtractSOAPMessage::write_record_reply(const std::string& pux, const std::string& attributes,
                                            const std::vector<t_dbe_global_field>& fields) {
    // Room for the usual reply at once, rather than growing it field by field.
    constexpr std::size_t kFrameRoom = 512;
    constexpr std::size_t kFieldRoom = 48;
    // For ten fields this reserves 512 + 480 bytes beyond the attributes.
    m_reply.reserve(m_reply.size() + attributes.size() + kFrameRoom + fields.size() * kFieldRoom);
    write_soap_envelope_head();
    write_indent(2);
    write_text("<RecordReply", false);
    if (!attributes.empty()) {
        write_text(" ", false);
        write_text(attributes, false);
    }
    write_text(">", true);
    write_indent(3);
    write_text("<AcronymList>", true);
    // Objects lent during the loop go back when lent is destroyed, after the last field or when a
    // conversion throws.
    LentTypes lent;
    for (const t_dbe_global_field& field : fields) {
        if (is_selected(field.field_number)) {
            write_field(pux, field, &lent);
        }
    }
    write_indent(3);
    write_text("</AcronymList>", true);
    write_indent(2);
    write_text("</RecordReply>", true);
    write_soap_envelope_tail();
}

// Returns true with the reply written. On a conversion error it returns false with the partial
// reply discarded and a fault written instead, its detail escaped for XML. An exception of unknown
// type also leaves a fault and is then thrown on.
bool ExtractSOAPMessage::write_record_reply_or_fault(
    const std::string& pux, const std::string& attributes,
    const std::vector<t_dbe_global_field>& fields) {
    static const std::string kCode = "soap:Client.SOAPExtractFailed";
    static const std::string kString = "Invalid message";
    using QOR_NAMESPACE::BaseFieldType;
    try {
        write_record_reply(pux, attributes, fields);
        return true;
    } catch (const SOAPMessageParseFailed& e) {
        clear_reply();
        write_fault(kCode, kString,
                    BaseFieldType::add_escape_chars(std::string(e.get_text()) + e.get_info()));
    } catch (const std::exception& e) {
        clear_reply();
        write_fault(kCode, kString, BaseFieldType::add_escape_chars(e.what()));
    } catch (...) {
        clear_reply();
        write_fault(kCode, kString, "Unknow reason");
        throw;
    }
    return false;
}

// Passes no LentTypes, so this field borrows and returns its own field type object.
void ExtractSOAPMessage::value_to_text(const std::string& pux, const t_dbe_global_field* field) {
    if (field == nullptr) {
        warn("ExtractSOAPMessage::value_to_text conversion failure PUX:" + pux +
             " REASON:a_field null");
        return;
    }
    write_field(pux, *field, nullptr);
}

// The checks run in order. A NO_DATA field is warned about and skipped. An empty field is skipped
// unless m_write_nulls is set. A blank non-real field is written as "#BLANK#". An empty buffer
// field becomes an empty element. Everything else is converted, including a blank real and a
// zero-valued number when nulls are written.
void ExtractSOAPMessage::write_field(const std::string& pux, const t_dbe_global_field& field,
                                     LentTypes* lent) {
    const std::int32_t type = field.hvn_type;
    if (type == E_HVN_TYPE_NO_DATA) {
        warn("ExtractSOAPMessage::E_HVN_TYPE_NO_DATA PUX:" + pux +
             " FIELD:" + std::to_string(field.field_number));
        return;
    }
    // The name view may point into spare when the dictionary lacks the field, so spare must
    // outlive convert.
    char spare[kNameRoom];
    const std::string_view name = field_name(field, spare);
    const std::string_view attributes = field.editable ? std::string_view() : kNotEditable;
    const bool empty = field.blank || is_empty_value(field.value, field.size, type);
    if (empty && !m_write_nulls) {
        return;
    }
    if (field.blank && type != E_HVN_TYPE_HVN_REAL) {
        write_indent(4);
        write_element(name, "#BLANK#", attributes, false);
        return;
    }
    if (empty && t_dbe_global_field::hvn_type_is_buffer(type)) {
        write_indent(4);
        write_empty_element(name, attributes);
        return;
    }
    convert(pux, field, name, attributes, lent);
}

void ExtractSOAPMessage::convert(const std::string& pux, const t_dbe_global_field& field,
                                 std::string_view name, std::string_view attributes,
                                 LentTypes* lent) {
    // Without a dictionary (not loaded yet, or being reloaded) no value can
    // be written: the reply fails rather than leaving fields out silently.
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    if (manager == nullptr) {
        const std::string text = field_text(pux, field.field_number) + " REASON:no dictionary";
        warn(text);
        // This error is not skipped like the ones below: write_record_reply_or_fault turns it into
        // a fault.
        throw SOAPMessageParseFailed(__FILE__, __LINE__, text);
    }
    FieldTypePool* pool = manager->get_pool(field.hvn_type);
    // A missing pool or object only leaves this field out; the reply goes on.
    if (pool == nullptr) {
        warn(field_text(pux, field.field_number) + " REASON:pool null");
        return;
    }
    // With a LentTypes the pool is left null here, so Borrowed does not return the object and
    // LentTypes returns it at the reply's end. Without one, the object goes back when borrowed
    // leaves scope.
    const Borrowed borrowed{lent != nullptr ? nullptr : pool,
                            lent != nullptr ? lent->take(pool, field.hvn_type) : pool->get_field()};
    if (borrowed.item == nullptr || borrowed.item->field == nullptr) {
        warn(field_text(pux, field.field_number) + " REASON:fielditem null");
        return;
    }
    // The field type only reads the value it is bound to.
    borrowed.item->field->set_address(const_cast<unsigned char*>(field.value));
    try {
        const bool large = field.hvn_type >= kFirstLargeType;
        const std::uint32_t capacity = large ? kLargeOutput : kSmallOutput;
        unsigned char* out = nullptr;
        if (lent == nullptr) {
            out = scratch(large);
        } else {
            // A reference into lent, so each reply looks its scratch buffer up once per size
            // class.
            unsigned char*& kept = large ? lent->big : lent->small;
            if (kept == nullptr) {
                kept = scratch(large);
            }
            out = kept;
        }
        QOR_NAMESPACE::BaseFieldType* type_object = borrowed.item->field;
        // A pooled object keeps the blank flag of its last borrower, so it is set for every field.
        type_object->m_blank = field.blank;
        std::uint32_t length = type_object->znqb_to_xml(out, capacity);
        // The clamp keeps the close tag that tagged writes after the text inside the kTagRoom
        // behind the output.
        if (length > capacity) {
            length = capacity;
        }
        if (length == 0) {
            if (m_write_nulls) {
                write_indent(4);
                write_empty_element(name, attributes);
            }
            return;
        }
        // Real values are not tagged in place, because their text may still be cut to one part
        // below.
        if (field.hvn_type != E_HVN_TYPE_HVN_REAL) {
            // The element is put together where the text lies: one copy.
            const std::string_view element = tagged(out, length, name, attributes);
            if (!element.empty()) {
                write_indent(4);
                m_reply += element;
                return;
            }
        }
        std::string_view text(reinterpret_cast<const char*>(out), length);
        if (field.hvn_type == E_HVN_TYPE_HVN_REAL) {
            // An unchanged subfield 2 keeps only the <value> part. An unchanged subfield 0 on a
            // non-blank field keeps the <outputFormat> part of what is left.
            if (field.subfield_mod[2] == KPXAPI::C_HVN_SUBFIELD_UNCHANGED) {
                cut_to(text, "<value>", "</value>");
            }
            if (field.subfield_mod[0] == KPXAPI::C_HVN_SUBFIELD_UNCHANGED && !field.blank) {
                cut_to(text, "<outputFormat>", "</outputFormat>");
            }
        }
        write_indent(4);
        write_element(name, text, attributes, false);
    } catch (const QOR_NAMESPACE::FieldValueException& e) {
        const std::string text =
            field_text(pux, field.field_number) + " REASON:Exception - " + e.what();
        warn(text);
        throw SOAPMessageParseFailed(__FILE__, __LINE__, text);
    } catch (const std::exception& e) {
        const std::string text =
            field_text(pux, field.field_number) + " REASON:Exception - " + e.what();
        warn(text);
        throw std::logic_error(text);
    } catch (...) {
        warn(field_text(pux, field.field_number) +
             " REASON:Exception - unhandled. Might need to restart the application to avoid "
             "unexpected behaviour!!!");
        throw;
    }
}

// Writes only when nulls are wanted; no conversion and no pool are involved.
void ExtractSOAPMessage::null_to_text(const std::string& pux, const t_dbe_global_field* field) {
    if (field == nullptr) {
        warn("ExtractSOAPMessage::null_to_text conversion failure PUX:" + pux +
             " REASON:a_field null");
        return;
    }
    if (m_write_nulls) {
        char spare[kNameRoom];
        write_indent(4);
        write_empty_element(field_name(*field, spare),
                            field->editable ? std::string_view() : kNotEditable);
    }
}

// Copies the name, because the view may point into the local spare buffer.
std::string ExtractSOAPMessage::make_field_name(const t_dbe_global_field& field) {
    char spare[kNameRoom];
    return std::string(field_name(field, spare));
}

// Uses the dictionary name when the field is known. Otherwise it returns "FID_" and the number, so
// unknown field 1234 gives "FID_1234" and -5 gives "FID_-5".
std::string_view ExtractSOAPMessage::field_name(const t_dbe_global_field& field,
                                                char (&spare)[kNameRoom]) {
    const FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    const auto* info = manager != nullptr ? manager->get_fid_info(field.field_number) : nullptr;
    if (info != nullptr) {
        return info->name;
    }
    std::memcpy(spare, "FID_", 4);
    const char* end = std::to_chars(spare + 4, spare + kNameRoom, field.field_number).ptr;
    return std::string_view(spare, static_cast<std::size_t>(end - spare));
}

bool ExtractSOAPMessage::is_empty_value(const unsigned char* value, std::uint32_t size,
                                        std::int32_t type) {
    if (type == E_HVN_TYPE_NO_DATA) {
        return true;
    }
    if (t_dbe_global_field::hvn_type_is_buffer(type)) {
        // A buffer field stores its length in its first four bytes. memcpy reads them without
        // needing the value to be aligned.
        std::uint32_t length = 0;
        std::memcpy(&length, value, sizeof length);
        return length == 0;
    }
    // Only the first min(size, kValueSize) bytes are checked. A size of 0 checks nothing and
    // counts as empty.
    const std::uint32_t n = size < t_dbe_global_field::kValueSize
                                ? size
                                : static_cast<std::uint32_t>(t_dbe_global_field::kValueSize);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (value[i] != 0) {
            return false;
        }
    }
    return true;
}

// The warnings go under message id 0.
void ExtractSOAPMessage::warn(const std::string& text) {
    ONX_LOG_WRN(m_log_handle, 0, this, text);
}

}  // namespace PLUV
