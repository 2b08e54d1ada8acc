// The map XML shared by OrderBookFieldType (entries are field lists) and
// MapFieldType (entries are element lists): a ZNQB map with BUFFER keys,
// optional summary data and remove-all flag, to and from the children
// "MAP_REMOVE_ALL", "SUMMARY" and "MAP_ENTRY" ("MAP_ENTRY_KEY",
// "MAP_ENTRY_ACTION" and one child per field or element).
//
// Fields and elements named by a dictionary acronym take the ZNQB type of
// their dictionary type: type 16 is read from its "value" child, types 27
// and 28 are nested maps, the list types (20..26, 29, 30) and unknown
// acronyms are left out. Element lists also take explicit "ELEMENT"
// children (NAME, TYPE 33..40, VALUE) and "ELEMENTS" wrappers.
//
// Encoding fails (false) for an entry without "MAP_ENTRY_KEY", a value that
// does not convert for its type, an explicit element of another type, a
// summary that cannot be encoded, maps nested deeper than kMaxDepth,
// wrappers nested deeper than kMaxWrapperDepth, or no room. Nothing reaches
// the codec's precondition checks. Decoding reads every entry to the end of
// the map; an entry that does not decode empties the whole text; maps
// nested deeper than kMaxDepth are written empty. Keys of every primitive
// type are written as their text.

#ifndef FIELDTYPES_MAPXMLCODEC_H
#define FIELDTYPES_MAPXMLCODEC_H

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "Data/Impl/znqbTypes.h"
#include "fieldtypes/QorNamespace.h"

namespace QOR_NAMESPACE {

class MapXmlCodec {
public:
    // Maps inside maps, counting the outermost as 1.
    static constexpr int kMaxDepth = 7;
    static constexpr int kMaxWrapperDepth = 32;

    // Encodes the map element node at iter, with entries of containerType
    // ZNQB_DATA_DT_FIELD_LIST or ZNQB_DATA_DT_ELEMENT_LIST. A node without
    // children writes nothing and succeeds.
    static bool encode(const pugi::xml_node& node, znqbEncodeIterator* iter, uint8_t containerType);

    // xml_to_znqb and znqb_to_xml of the two map field types over the
    // QelBuffer at address.
    static bool xml_to_value(const pugi::xml_node& node, unsigned char* address,
                             uint8_t containerType);
    static uint32_t value_to_xml(const unsigned char* address, unsigned char* out, uint32_t size);

    // The XML of a map held without length prefix; empty when it does not
    // decode.
    static std::string decode(const QelBuffer& map);

private:
    struct Context;
    static bool encode_map(const pugi::xml_node& node, znqbEncodeIterator* iter,
                           uint8_t containerType, Context& ctx);
    static bool encode_content(const pugi::xml_node& node, bool in_entry, znqbEncodeIterator* iter,
                               uint8_t containerType, Context& ctx);
    static bool encode_entry(const pugi::xml_node& node, znqbEncodeIterator* iter,
                             uint8_t containerType, Context& ctx);
    static bool encode_named(const pugi::xml_node& node, znqbEncodeIterator* iter, bool as_element,
                             Context& ctx);
    static bool encode_element(const pugi::xml_node& node, znqbEncodeIterator* iter, Context& ctx,
                               int wrappers);
    class TextSink;
    static bool decode_map(const QelBuffer& map, int depth, TextSink& sink);
    static void decode_field_list(const QelBuffer& list, int depth, TextSink& sink);
    static void decode_element_list(const QelBuffer& list, int depth, TextSink& sink);
    static void write_line(std::string_view tag, uint8_t type, const znqbEncBuffer& encoded,
                           int depth, TextSink& sink);
    static void write_value(uint8_t type, const znqbEncBuffer& encoded, int depth, TextSink& sink);
    static void write_key(const znqbEncBuffer& key, uint8_t type, TextSink& sink);
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_MAPXMLCODEC_H
