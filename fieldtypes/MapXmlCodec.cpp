/*
 * Converts between map XML and ZNQB map encodings. Encoding runs from encode through encode_map,
 * encode_entry and encode_content down to encode_named or encode_element. It recurses into
 * encode_map for nested map fields, and one Context carries the depth reached and the scratch
 * bytes for each BUFFER value. Decoding runs decode_map, then decode_field_list or
 * decode_element_list for the summary and each entry, then write_line and write_value for each
 * value, which recurse into decode_map for nested maps. All decoded text goes into one TextSink,
 * and failures roll it back to a saved length with truncate.
 */
#include "fieldtypes/MapXmlCodec.h"

#include <strings.h>

#include <charconv>
#include <cstring>

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbMap.h"
#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/DecimalText.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/PrimitiveText.h"
#include "fieldtypes/PugixmlHelper.h"

namespace QOR_NAMESPACE {

namespace {

// Case-insensitive, used for MAP_ENTRY, MAP_REMOVE_ALL, SUMMARY, ELEMENTS and ELEMENT; key and
// action tags are matched case-sensitively.
bool named(const pugi::xml_node& node, const char* name) {
    return strcasecmp(node.name(), name) == 0;
}

// The first-character test rejects most child names without a full strcmp; the match itself is
// exact and case-sensitive.
bool is_key(const char* name) {
    return name[0] == 'M' && std::strcmp(name, "MAP_ENTRY_KEY") == 0;
}

bool is_action(const char* name) {
    return name[0] == 'M' && std::strcmp(name, "MAP_ENTRY_ACTION") == 0;
}

bool is_key_or_action(const pugi::xml_node& node) {
    const char* name = node.name();
    return is_key(name) || is_action(name);
}

// Without a pool manager every name counts as unknown, so encoding skips named children and
// decoding puts every element into the ELEMENTS block.
const HVN_DATADICTIONARY::FidDict* by_acronym(std::string_view acronym) {
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    return manager == nullptr ? nullptr : manager->find_acronym(acronym);
}

// Dictionary types whose values have no place in a map.
bool left_out(HVNDataType type) {
    // The list types from the name list through the long list, plus the date and element lists;
    // encode_named skips them with success.
    return (type >= E_HVN_TYPE_BUFFER_NAME_LIST && type <= E_HVN_TYPE_BUFFER_LONG_LIST) ||
           type == E_HVN_TYPE_BUFFER_DATE_LIST || type == E_HVN_TYPE_BUFFER_ELEMENT_LIST;
}

// Points a QelBuffer at the text, without its terminating null; the text is not duplicated here,
// so it must outlive the encode call that uses it.
QelBuffer text_buffer(const char* text) {
    return QelBuffer{static_cast<uint32_t>(std::strlen(text)),
                     reinterpret_cast<unsigned char*>(const_cast<char*>(text))};
}

}  // namespace

// Where decoded text goes: a fixed area (the caller's output, never written
// past its capacity; overflowed() tells when text was dropped) or a string.
class MapXmlCodec::TextSink {
public:
    TextSink(unsigned char* area, uint32_t capacity) : m_area(area), m_capacity(capacity) {}
    explicit TextSink(std::string* text) : m_text(text) {}

    void append(const char* data, size_t n) {
        if (m_text != nullptr) {
            m_text->append(data, n);
            return;
        }
        // m_length never exceeds m_capacity, so the subtraction cannot wrap; after one append
        // fails to fit, every later one is dropped too, so no text follows a gap. E.g. capacity
        // 10, length 8: appending 3 bytes sets the overflow.
        if (m_overflow || n > m_capacity - m_length) {
            m_overflow = true;
            return;
        }
        std::memcpy(m_area + m_length, data, n);
        m_length += static_cast<uint32_t>(n);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // In fixed mode the text is escaped into a temporary first, so the capacity check covers the
    // escaped length, not the raw one.
    void append_escaped(std::string_view text) {
        if (m_text != nullptr) {
            BaseFieldType::append_escaped(*m_text, text);
            return;
        }
        std::string escaped;
        BaseFieldType::append_escaped(escaped, text);
        append(escaped);
    }
    uint32_t length() const {
        return m_text != nullptr ? static_cast<uint32_t>(m_text->size()) : m_length;
    }
    // After an overflow the fixed length is left alone, so a rollback cannot hide the overflow
    // from value_to_xml.
    void truncate(uint32_t length) {
        if (m_text != nullptr) {
            m_text->resize(length);
        } else if (!m_overflow) {
            m_length = length;
        }
    }
    bool overflowed() const { return m_overflow; }

private:
    unsigned char* m_area = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    bool m_overflow = false;
    std::string* m_text = nullptr;
};

// Per conversion: the nesting reached and the bytes of the BUFFER value
// being encoded (reused for every value).
struct MapXmlCodec::Context {
    int depth = 0;
    // Holds the bytes PrimitiveText::from_text produces for one value; each value is encoded right
    // after conversion, before the next conversion reuses this storage.
    std::string storage;
};

bool MapXmlCodec::encode(const pugi::xml_node& node, znqbEncodeIterator* iter,
                         uint8_t containerType) {
    Context ctx;
    return encode_map(node, iter, containerType, ctx);
}

bool MapXmlCodec::encode_map(const pugi::xml_node& node, znqbEncodeIterator* iter,
                             uint8_t containerType, Context& ctx) {
    // The check runs before the guard increments, so the outermost map enters at depth 0 and an
    // eighth nested level meets depth 7 and is refused, the same limit decode_map keeps.
    if (ctx.depth >= kMaxDepth) {
        return false;
    }
    // Decrements on every return below, failures included, so sibling maps see the right depth.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(++d) {}
        ~DepthGuard() { --depth; }
    } guard(ctx.depth);

    pugi::xml_node child = node.first_child();
    // A map node without children writes nothing at all, not even a map header.
    if (!child) {
        return true;
    }
    znqbMap map{};
    map.flags = ZNQB_MAP_HAS_COUNT_HINT;
    map.keyPrimitiveType = ZNQB_DATA_DT_BUFFER;
    map.containerType = containerType;
    // The hint counts the MAP_ENTRY children before any of them is encoded.
    map.countHint = PugixmlHelper::get_child_node_count(&node, "MAP_ENTRY", true);
    // MAP_REMOVE_ALL counts only as the first child and SUMMARY only right after it or first; the
    // flag is set only for the text true, in any case.
    if (named(child, "MAP_REMOVE_ALL")) {
        if (strcasecmp(child.child_value(), "true") == 0) {
            map.flags |= ZNQB_MAP_REMOVE_ALL;
        }
        child = child.next_sibling();
    }
    pugi::xml_node summary;
    if (child && named(child, "SUMMARY")) {
        summary = child;
        map.flags |= ZNQB_MAP_HAS_SUMMARY_DATA;  // encoded in place, below
        child = child.next_sibling();
    }
    znqbRet ret = znqbEncodeMapInit(iter, &map, 0);
    if (ret < 0) {
        return false;
    }
    if (ret == ZNQB_RET_ENCODE_SUMMARY_DATA) {
        // A summary that cannot be encoded fails the map.
        if (!encode_content(summary, false, iter, containerType, ctx) ||
            znqbEncodeMapSummaryDataComplete(iter, true) < 0) {
            return false;
        }
    }
    // Entries are read until the first child not named MAP_ENTRY, and later children are ignored;
    // one failing entry fails the whole map.
    for (; child && named(child, "MAP_ENTRY"); child = child.next_sibling()) {
        if (!encode_entry(child, iter, containerType, ctx)) {
            return false;
        }
    }
    return znqbEncodeMapComplete(iter, true) >= 0;
}

bool MapXmlCodec::encode_entry(const pugi::xml_node& node, znqbEncodeIterator* iter,
                               uint8_t containerType, Context& ctx) {
    // The first key and the first action, in one pass.
    pugi::xml_node key;
    pugi::xml_node action;
    // Stops once both are found; later key or action children are ignored here and skipped by
    // encode_content.
    for (pugi::xml_node child = node.first_child(); child && !(key && action);
         child = child.next_sibling()) {
        const char* name = child.name();
        if (!key && is_key(name)) {
            key = child;
        } else if (!action && is_action(name)) {
            action = child;
        }
    }
    if (!key) {
        return false;
    }
    znqbMapEntry entry{};
    // The action stays 2 unless its text reads as a positive number, whose low four bits are kept:
    // 18 gives 2 and 7 gives 7, while 0, -3 or a missing action give 2.
    entry.action = 2;
    if (action) {
        int32_t number = 0;
        DecimalText::to_int32(action.child_value(), number);
        if (number > 0) {
            entry.action = static_cast<uint8_t>(number & 0x0F);
        }
    }
    // The key is encoded as a BUFFER of the key element's raw text.
    QelBuffer key_value = text_buffer(key.child_value());
    if (znqbEncodeMapEntryInit(iter, &entry, &key_value, 0) < 0) {
        return false;
    }
    // The entry node itself is the content; encode_content skips its key and action children.
    if (!encode_content(node, true, iter, containerType, ctx)) {
        return false;
    }
    return znqbEncodeMapEntryComplete(iter, true) >= 0;
}

bool MapXmlCodec::encode_content(const pugi::xml_node& node, bool in_entry,
                                 znqbEncodeIterator* iter, uint8_t containerType, Context& ctx) {
    // containerType picks both the list opened here and how each child is encoded: encode_element
    // for element lists, encode_named as a field for field lists.
    bool elements = containerType == ZNQB_DATA_DT_ELEMENT_LIST;
    if (elements) {
        znqbElementList list{};
        if (znqbEncodeElementListInit(iter, &list) < 0) {
            return false;
        }
    } else {
        znqbFieldList list{};
        if (znqbEncodeFieldListInit(iter, &list) < 0) {
            return false;
        }
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (in_entry && is_key_or_action(child)) {
            continue;
        }
        bool ok =
            elements ? encode_element(child, iter, ctx, 0) : encode_named(child, iter, false, ctx);
        if (!ok) {
            return false;
        }
    }
    return (elements ? znqbEncodeElementListComplete(iter, true)
                     : znqbEncodeFieldListComplete(iter, true)) >= 0;
}

bool MapXmlCodec::encode_named(const pugi::xml_node& node, znqbEncodeIterator* iter,
                               bool as_element, Context& ctx) {
    const HVN_DATADICTIONARY::FidDict* entry = by_acronym(node.name());
    // Unknown acronyms and list-typed fields are skipped with success, so they drop out of the map
    // without failing it.
    if (entry == nullptr || left_out(entry->type)) {
        return true;
    }
    uint8_t type = HVN_type_to_znqb_type(entry->type);
    znqbField field{};
    field.fieldId = entry->fid;
    field.dataType = type;
    znqbElement element{};
    element.name = text_buffer(node.name());
    element.dataType = type;

    // For a nested map field, the field or element is opened, the node's children are encoded as a
    // whole map, and then it is closed. The map's entries are field lists for the field-list map
    // type and element lists otherwise, and ctx carries the depth limit into the recursion.
    if (entry->type == E_HVN_TYPE_BUFFER_MAP || entry->type == E_HVN_TYPE_BUFFER_MAP_FIELDLIST) {
        uint8_t nested = entry->type == E_HVN_TYPE_BUFFER_MAP_FIELDLIST ? ZNQB_DATA_DT_FIELD_LIST
                                                                        : ZNQB_DATA_DT_ELEMENT_LIST;
        znqbRet ret = as_element ? znqbEncodeElementInit(iter, &element, 0)
                                 : znqbEncodeFieldInit(iter, &field, 0);
        if (ret < 0 || !encode_map(node, iter, nested, ctx)) {
            return false;
        }
        return (as_element ? znqbEncodeElementComplete(iter, true)
                           : znqbEncodeFieldComplete(iter, true)) >= 0;
    }
    const char* text = node.child_value();
    // Reals are read from the "value" child, the form write_value writes; without one the field is
    // skipped, not failed.
    if (entry->type == E_HVN_TYPE_HVN_REAL) {
        pugi::xml_node value = node.child("value");
        if (!value) {
            return true;
        }
        text = value.child_value();
    }
    PrimitiveValue value;
    if (!PrimitiveText::from_text(type, text, value, ctx.storage)) {
        return false;
    }
    return (as_element ? znqbEncodeElement(iter, &element, &value)
                       : znqbEncodeField(iter, &field, &value)) >= 0;
}

bool MapXmlCodec::encode_element(const pugi::xml_node& node, znqbEncodeIterator* iter, Context& ctx,
                                 int wrappers) {
    // ELEMENTS wrappers nest up to kMaxWrapperDepth levels; their children are encoded as if they
    // stood directly in the list.
    if (named(node, "ELEMENTS")) {
        if (wrappers >= kMaxWrapperDepth) {
            return false;
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (!encode_element(child, iter, ctx, wrappers + 1)) {
                return false;
            }
        }
        return true;
    }
    // Any other tag is taken as an element named by an acronym.
    if (!named(node, "ELEMENT")) {
        return encode_named(node, iter, true, ctx);
    }
    int32_t number = 0;
    DecimalText::to_int32(node.child("TYPE").child_value(), number);
    uint8_t type = static_cast<uint8_t>(number);
    // Only primitive types have a text form; anything else is refused here,
    // before the codec sees it.
    if (type < ZNQB_DATA_DT_INTEGER || type > ZNQB_DATA_DT_BUFFER) {
        return false;
    }
    // NAME, TYPE and VALUE are found by exact, case-sensitive child name; the element name points
    // into the XML.
    znqbElement element{};
    element.name = text_buffer(node.child("NAME").child_value());
    element.dataType = type;
    PrimitiveValue value;
    if (!PrimitiveText::from_text(type, node.child("VALUE").child_value(), value, ctx.storage)) {
        return false;
    }
    return znqbEncodeElement(iter, &element, &value) >= 0;
}

bool MapXmlCodec::xml_to_value(const pugi::xml_node& node, unsigned char* address,
                               uint8_t containerType) {
    // The stored QelBuffer supplies the bytes to encode into; it is written back with its new
    // length only after full success, so on failure the stored record keeps its old length.
    QelBuffer value = CodecIterators::load(address);
    znqbEncodeIterator iter;
    CodecIterators::start_encode(&iter, value);
    if (!encode(node, &iter, containerType)) {
        return false;
    }
    value.length = znqbGetEncodedLength(&iter);
    std::memcpy(address, &value, sizeof value);
    return true;
}

uint32_t MapXmlCodec::value_to_xml(const unsigned char* address, unsigned char* out,
                                   uint32_t size) {
    // A decoded map always writes MAP_REMOVE_ALL, so a return of 0 marks every failure, including
    // text that did not fit.
    if (out == nullptr || size == 0) {
        return 0;
    }
    // The text must be shorter than size: one byte is kept spare.
    TextSink sink(out, size - 1);
    if (!decode_map(CodecIterators::load(address), 1, sink) || sink.overflowed()) {
        return 0;
    }
    return sink.length();
}

// Unlike value_to_xml, the string grows without limit; a failure yields an empty string rather
// than the partial text.
std::string MapXmlCodec::decode(const QelBuffer& map) {
    std::string text;
    TextSink sink(&text);
    if (!decode_map(map, 1, sink)) {
        return std::string();
    }
    return text;
}

bool MapXmlCodec::decode_map(const QelBuffer& map, int depth, TextSink& sink) {
    // An empty buffer is a failure, and since depth starts at 1, the eighth level of nesting is
    // refused.
    if (map.length == 0 || map.data == nullptr || depth > kMaxDepth) {
        return false;
    }
    znqbDecodeIterator iter;
    CodecIterators::start_decode(&iter, map);
    znqbMap header{};
    if (znqbDecodeMap(&iter, &header) < 0) {
        return false;
    }
    bool elements = header.containerType == ZNQB_DATA_DT_ELEMENT_LIST;
    // Only field-list and element-list entries are understood; another container type fails before
    // any text is written.
    if (!elements && header.containerType != ZNQB_DATA_DT_FIELD_LIST) {
        return false;
    }
    // Errors inside the summary or an entry's content are silent: the list decoders keep the lines
    // they managed and the map goes on.
    auto content = [elements, depth, &sink](const QelBuffer& list) {
        if (elements) {
            decode_element_list(list, depth, sink);
        } else {
            decode_field_list(list, depth, sink);
        }
    };
    uint32_t start = sink.length();
    sink.append("<MAP_REMOVE_ALL>");
    sink.append((header.flags & ZNQB_MAP_REMOVE_ALL) != 0 ? "true" : "false");
    sink.append("</MAP_REMOVE_ALL>");
    if ((header.flags & ZNQB_MAP_HAS_SUMMARY_DATA) != 0) {
        sink.append("<SUMMARY>");
        content(header.encSummaryData);
        sink.append("</SUMMARY>");
    }
    for (;;) {
        znqbMapEntry entry{};
        znqbRet ret = znqbDecodeMapEntry(&iter, &entry);
        // Every entry is read; only the end of the container ends the loop with success.
        if (ret == ZNQB_RET_END_OF_CONTAINER) {
            break;
        }
        if (ret < 0) {
            sink.truncate(start);  // an entry that does not decode empties the map
            return false;
        }
        sink.append("<MAP_ENTRY>\n<MAP_ENTRY_KEY>");
        write_key(entry.encKey, header.keyPrimitiveType, sink);
        sink.append("</MAP_ENTRY_KEY>\n<MAP_ENTRY_ACTION>");
        // Four bytes hold any uint8_t action, at most three digits such as 255.
        char action[4];
        sink.append(action,
                    static_cast<size_t>(
                        std::to_chars(action, action + sizeof action, entry.action).ptr - action));
        sink.append("</MAP_ENTRY_ACTION>\n");
        content(entry.encData);
        sink.append("</MAP_ENTRY>\n");
    }
    return true;
}

void MapXmlCodec::write_key(const znqbEncBuffer& key, uint8_t type, TextSink& sink) {
    // Keys of every primitive type decode into text (no record of the key's
    // type is filled); other types have none.
    sink.append_escaped(PrimitiveText::to_text(key, type));
}

void MapXmlCodec::decode_field_list(const QelBuffer& list, int depth, TextSink& sink) {
    // Empty lists write nothing, and so does a list whose header does not report entries.
    if (list.length == 0 || list.data == nullptr) {
        return;
    }
    znqbDecodeIterator iter;
    CodecIterators::start_decode(&iter, list);
    znqbFieldList header{};
    if (znqbDecodeFieldList(&iter, &header) != ZNQB_RET_DECODE_ENTRIES) {
        return;
    }
    FieldTypePoolManager* manager = FieldTypePoolManager::instance();
    for (;;) {
        znqbField field{};
        if (znqbDecodeField(&iter, &field) != ZNQB_RET_SUCCESS) {
            break;  // the end, or a failure: the lines so far are kept
        }
        // The dictionary name becomes the tag, so fields whose id is not found or has no name are
        // left out.
        const HVN_DATADICTIONARY::FidDict* entry =
            manager == nullptr ? nullptr : manager->get_fid_info(field.fieldId);
        if (entry == nullptr || entry->name.empty()) {
            continue;
        }
        uint8_t type = field.dataType;
        // A field without its own data type takes the ZNQB type of its dictionary type.
        if (type == ZNQB_DATA_DT_UNKNOWN) {
            type = HVN_type_to_znqb_type(entry->type);
        }
        write_line(entry->name, type, field.encData, depth, sink);
    }
}

void MapXmlCodec::decode_element_list(const QelBuffer& list, int depth, TextSink& sink) {
    if (list.length == 0 || list.data == nullptr) {
        return;
    }
    // Two passes over the list: the lines of elements named by an acronym,
    // then the other elements in one "ELEMENTS" block.
    bool others = false;
    // Example: elements A (an acronym), x (not one) and B (an acronym) give the lines A and B,
    // then an ELEMENTS block holding x. Each pass restarts decoding from the start of the list.
    for (int pass = 0; pass < 2; ++pass) {
        znqbDecodeIterator iter;
        CodecIterators::start_decode(&iter, list);
        znqbElementList header{};
        if (znqbDecodeElementList(&iter, &header) != ZNQB_RET_DECODE_ENTRIES) {
            return;
        }
        // The second pass writes only when the first met an element without an acronym, so no
        // empty ELEMENTS block appears.
        if (pass == 1) {
            if (!others) {
                return;
            }
            sink.append("<ELEMENTS>\n");
        }
        for (;;) {
            znqbElement element{};
            if (znqbDecodeElement(&iter, &element) != ZNQB_RET_SUCCESS) {
                break;  // the end, or a failure: the lines so far are kept
            }
            if (element.name.length == 0) {
                continue;
            }
            std::string_view name(reinterpret_cast<const char*>(element.name.data),
                                  element.name.length);
            bool acronym = by_acronym(name) != nullptr;
            if (pass == 0 && acronym) {
                write_line(name, element.dataType, element.encData, depth, sink);
            } else if (!acronym) {
                others = true;
                if (pass == 1) {
                    sink.append("<ELEMENT><NAME>");
                    sink.append_escaped(name);
                    sink.append("</NAME><TYPE>");
                    char type[4];
                    sink.append(type, static_cast<size_t>(std::to_chars(type, type + sizeof type,
                                                                        unsigned(element.dataType))
                                                              .ptr -
                                                          type));
                    sink.append("</TYPE><VALUE>");
                    write_value(element.dataType, element.encData, depth, sink);
                    sink.append("</VALUE></ELEMENT>\n");
                }
            }
        }
        if (pass == 1) {
            sink.append("</ELEMENTS>\n");
        }
    }
}

// The tag is written unescaped; it is a dictionary name or an element name that was found as an
// acronym.
void MapXmlCodec::write_line(std::string_view tag, uint8_t type, const znqbEncBuffer& encoded,
                             int depth, TextSink& sink) {
    sink.append("<");
    sink.append(tag);
    sink.append(">");
    write_value(type, encoded, depth, sink);
    sink.append("</");
    sink.append(tag);
    sink.append(">\n");
}

void MapXmlCodec::write_value(uint8_t type, const znqbEncBuffer& encoded, int depth,
                              TextSink& sink) {
    // An empty or absent encoding writes nothing, leaving an empty tag pair around it.
    if (encoded.length == 0 || encoded._data == nullptr) {
        return;
    }
    // Nested maps recurse one level deeper; a payload that cannot be extracted leaves the value
    // empty.
    if (type == ZNQB_DATA_DT_MAP) {
        QelBuffer payload{};
        if (znqbGetEncBufferPayload(&payload, &encoded) != ZNQB_RET_SUCCESS) {
            return;
        }
        uint32_t mark = sink.length();
        if (!decode_map(payload, depth + 1, sink)) {
            sink.truncate(mark);  // a nested map that does not decode is written empty
        }
        return;
    }
    // Non-map types outside the range after UNKNOWN up to BUFFER write nothing.
    if (type <= ZNQB_DATA_DT_UNKNOWN || type > ZNQB_DATA_DT_BUFFER) {
        return;
    }
    std::string text = PrimitiveText::to_text(encoded, type);
    // Reals get the outputFormat and value children whose value encode_named reads back; buffers
    // hold free text and are escaped; other primitives are written as PrimitiveText gives them.
    if (type == ZNQB_DATA_DT_REAL) {
        sink.append("<outputFormat>0</outputFormat><value>");
        sink.append(text);
        sink.append("</value>");
    } else if (type == ZNQB_DATA_DT_BUFFER) {
        sink.append_escaped(text);
    } else {
        sink.append(text);
    }
}

}  // namespace QOR_NAMESPACE
