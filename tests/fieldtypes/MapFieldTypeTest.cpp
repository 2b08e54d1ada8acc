/*
 * Checks the map-shaped field types (element list, order book and general map) against a field
 * dictionary loaded from KPX_ETC_DIR for each suite. Most cases go from XML to encoded bytes and
 * back to XML through round_trip, checking the bytes, the written text and which inputs are
 * refused. wrap_in_map and map_with_key call the encoder directly to build inputs that XML
 * conversion does not produce, such as nesting beyond the depth limit or keys that are not
 * buffers. The HostileMaps tests feed those, and truncated or garbage bytes, to the writers.
 * Several of them only require that decoding returns.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Data/Impl/znqbContainerTypes.h"
#include "Data/Impl/znqbElementList.h"
#include "Data/Impl/znqbFieldList.h"
#include "Data/Impl/znqbIterators.h"
#include "Data/Impl/znqbMap.h"
#include "fieldtypes/CodecIterators.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "fieldtypes/MapFieldType.h"
#include "fieldtypes/MapXmlCodec.h"
#include "fieldtypes/OrderBookFieldType.h"
#include "fieldtypes/znqbElementListFieldType.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;
using fieldtypes_test::bytes;
using fieldtypes_test::decode_hex;
using fieldtypes_test::encode_xml;

// The sample dictionary for the map types' acronyms.
class MapTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loads the dictionaries that acronyms such as NO_ORD are looked up in. gtest calls this
        // before the first test of each suite using the fixture, and clean_up after its last.
        FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                                   std::string(KPX_ETC_DIR) + "/private_field_list");
    }
    static void TearDownTestSuite() { FieldTypePoolManager::clean_up(); }

    // XML in, XML out (what a reply writes for the request's value).
    template <class T>
    static std::string round_trip(const std::string& xml, bool& ok) {
        // A capacity of 1 MiB keeps buffer limits from affecting the content checks; a refused
        // conversion returns empty text.
        std::string encoded = encode_xml<T>(xml.c_str(), ok, 1 << 20);
        return ok ? decode_hex<T>(encoded) : "";
    }
};

using ElementListFieldType = MapTypes;
using OrderBookType = MapTypes;
using MapType = MapTypes;
using HostileMaps = MapTypes;

TEST_F(ElementListFieldType, BothWays) {
    // encoded is null where only the written text is pinned.
    struct Case {
        const char* xml;
        const char* encoded;
        const char* text;
    } cases[] = {
        {"<E/>", "", ""},
        {"<E><REF_ELEM><NAM>A</NAM><VAL>B</VAL></REF_ELEM></E>", "01 41 A8 01 42",
         "<REF_ELEM><NAM>A</NAM><VAL>B</VAL></REF_ELEM>\n"},
        {"<E><ref_elem><nam>A</nam><val>B</val></ref_elem><Other>x</Other></E>", "00 A8 00", ""},
        {"<E><REF_ELEM><NAM></NAM><VAL>B</VAL></REF_ELEM></E>", "00 A8 01 42", ""},
        {"<E><REF_ELEM><NAM>N</NAM><VAL>(0x41)(0x42)C</VAL></REF_ELEM></E>", "01 4E A8 03 41 42 43",
         "<REF_ELEM><NAM>N</NAM><VAL>ABC</VAL></REF_ELEM>\n"},
        {"<E><REF_ELEM><NAM>N</NAM><VAL>(0X41)(0x4)(0x414)(0x41</VAL></REF_ELEM></E>", nullptr,
         "<REF_ELEM><NAM>N</NAM><VAL>(0X41)(0x4)(0x414)(0x41</VAL></REF_ELEM>\n"},
        {"<E><REF_ELEM><NAM>a&amp;b</NAM><VAL>x&lt;y</VAL></REF_ELEM></E>", nullptr,
         "<REF_ELEM><NAM>a&amp;b</NAM><VAL>x&lt;y</VAL></REF_ELEM>\n"},
    };
    // Every case must be accepted. Lowercase tags and an empty NAM still encode but write no
    // element, a (0xHH) escape with two hex digits becomes one byte, and malformed escapes and
    // entities are kept as text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        bool ok = false;
        std::string encoded = encode_xml<znqbElementListFieldType>(c.xml, ok);
        EXPECT_TRUE(ok);
        if (c.encoded != nullptr) {
            EXPECT_EQ(encoded, c.encoded);
        }
        EXPECT_EQ(decode_hex<znqbElementListFieldType>(encoded), c.text);
    }
}

TEST_F(ElementListFieldType, SizeAndForeignElements) {
    const std::string line = "<REF_ELEM><NAM>A</NAM><VAL>B</VAL></REF_ELEM>\n";
    ASSERT_EQ(line.size(), 46u);
    // The line is 46 bytes. A room of 47 writes it and 46 writes nothing, so, as with the symbol
    // list, the writer needs one byte more than the text.
    EXPECT_EQ(decode_hex<znqbElementListFieldType>("01 41 A8 01 42", 47), line);
    EXPECT_EQ(decode_hex<znqbElementListFieldType>("01 41 A8 01 42", 46), "");
    // An INTEGER element between two BUFFER elements is left out; a value
    // with a line feed is written up to it.
    EXPECT_EQ(
        decode_hex<znqbElementListFieldType>("01 41 A8 01 42 01 49 21 07 01 43 A8 03 78 0A 79"),
        line + "<REF_ELEM><NAM>C</NAM><VAL>x</VAL></REF_ELEM>\n");
    // The encoding of this element is 5 bytes, so a capacity of 4 refuses it.
    bool ok = true;
    encode_xml<znqbElementListFieldType>("<E><REF_ELEM><NAM>A</NAM><VAL>B</VAL></REF_ELEM></E>", ok,
                                         4);
    EXPECT_FALSE(ok);
    fieldtypes_test::BufferValue a(bytes("01 41 A8 01 42")), b(bytes("01 41 A8 01 43"));
    znqbElementListFieldType fa(a.address()), fb(b.address());
    // A value compares equal to itself; b differs only in its last byte, which is higher, so a
    // compares as -1.
    EXPECT_EQ(fa.compare_field(&fa, E_HVN_TYPE_BUFFER_ELEMENT_LIST, 0), 0);
    EXPECT_EQ(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_ELEMENT_LIST, 0), -1);
    // Asking to compare under a different type id throws a C string.
    EXPECT_THROW(fa.compare_field(&fb, E_HVN_TYPE_BUFFER_NAME_LIST, 0), const char*);
}

TEST_F(OrderBookType, HeaderForms) {
    struct Case {
        const char* xml;
        const char* encoded;
        const char* text;
    } cases[] = {
        {"<OB/>", "", ""},
        {"<OB><MAP_REMOVE_ALL>TRUE</MAP_REMOVE_ALL></OB>", "A3 28 00",
         "<MAP_REMOVE_ALL>true</MAP_REMOVE_ALL>"},
        {"<OB><map_remove_all>no</map_remove_all></OB>", "23 28 00",
         "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL>"},
        // Summary before remove-all: remove-all stops the reading.
        {"<OB><SUMMARY><NO_ORD>5</NO_ORD></SUMMARY><MAP_REMOVE_ALL>true</MAP_REMOVE_ALL>"
         "<MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY></MAP_ENTRY></OB>",
         nullptr, "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><SUMMARY><NO_ORD>5</NO_ORD>\n</SUMMARY>"},
        {"<OB><SUMMARY/></OB>", nullptr,
         "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><SUMMARY></SUMMARY>"},
        // Children after the first that is not an entry are not read.
        {"<OB><MAP_ENTRY><MAP_ENTRY_KEY>A</MAP_ENTRY_KEY></MAP_ENTRY><X/>"
         "<MAP_ENTRY><MAP_ENTRY_KEY>B</MAP_ENTRY_KEY></MAP_ENTRY></OB>",
         nullptr,
         "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n<MAP_ENTRY_KEY>A</MAP_ENTRY_KEY>\n"
         "<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n</MAP_ENTRY>\n"},
    };
    // Every header form must be accepted. Whenever anything is encoded, the written text starts
    // with MAP_REMOVE_ALL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        bool ok = false;
        std::string encoded = encode_xml<OrderBookFieldType>(c.xml, ok);
        ASSERT_TRUE(ok);
        if (c.encoded != nullptr) {
            EXPECT_EQ(encoded, c.encoded);
        }
        EXPECT_EQ(decode_hex<OrderBookFieldType>(encoded), c.text);
    }
}

TEST_F(OrderBookType, EntriesAndFieldsRoundTrip) {
    // UNKNOWN_ACRONYM, SYMBOLS, QTY_LIST and the second, empty ORDER_PRC do not appear in the
    // written text, yet the entry and its other fields are kept.
    const std::string xml =
        "<OB><SUMMARY><NO_ORD>5</NO_ORD></SUMMARY>"
        "<MAP_ENTRY><MAP_ENTRY_KEY>K1</MAP_ENTRY_KEY>"
        "<ORDER_PRC><value>12.5</value></ORDER_PRC><ORDER_SIDE>1</ORDER_SIDE>"
        "<ORDER_SIZE>100</ORDER_SIZE><QUOTIM>12:30:15</QUOTIM><ORDER_ID>a&lt;b</ORDER_ID>"
        "<BIDSIZE>2.5</BIDSIZE><TRADE_DATE>2024-05-06</TRADE_DATE>"
        "<LAST_UPDATE>2024-05-06T07:08:09.50</LAST_UPDATE><PCT_CHG_F>-1.25</PCT_CHG_F>"
        "<UNKNOWN_ACRONYM>1</UNKNOWN_ACRONYM><SYMBOLS><N>X</N></SYMBOLS><QTY_LIST/>"
        "<ORDER_PRC/></MAP_ENTRY>"
        "<MAP_ENTRY><MAP_ENTRY_KEY>K2</MAP_ENTRY_KEY><MAP_ENTRY_ACTION>3</MAP_ENTRY_ACTION>"
        "</MAP_ENTRY></OB>";
    // The action defaults to 2 when none is given, and the real gains an outputFormat child on the
    // way out.
    const std::string text =
        "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><SUMMARY><NO_ORD>5</NO_ORD>\n</SUMMARY>"
        "<MAP_ENTRY>\n<MAP_ENTRY_KEY>K1</MAP_ENTRY_KEY>\n<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n"
        "<ORDER_PRC><outputFormat>0</outputFormat><value>12.5</value></ORDER_PRC>\n"
        "<ORDER_SIDE>1</ORDER_SIDE>\n<ORDER_SIZE>100</ORDER_SIZE>\n<QUOTIM>12:30:15</QUOTIM>\n"
        "<ORDER_ID>a&lt;b</ORDER_ID>\n<BIDSIZE>2.5</BIDSIZE>\n<TRADE_DATE>2024-05-06</TRADE_DATE>\n"
        "<LAST_UPDATE>2024-05-06T07:08:09.50</LAST_UPDATE>\n<PCT_CHG_F>-1.25</PCT_CHG_F>\n"
        "</MAP_ENTRY>\n"
        "<MAP_ENTRY>\n<MAP_ENTRY_KEY>K2</MAP_ENTRY_KEY>\n<MAP_ENTRY_ACTION>3</MAP_ENTRY_ACTION>\n"
        "</MAP_ENTRY>\n";
    bool ok = false;
    EXPECT_EQ(round_trip<OrderBookFieldType>(xml, ok), text);
    EXPECT_TRUE(ok);
    // What a reply writes reads back to the same value.
    std::string again = round_trip<OrderBookFieldType>("<OB>" + text + "</OB>", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(again, text);
}

TEST_F(OrderBookType, ActionsAndRefusedEntries) {
    struct Case {
        const char* entry_children;
        int action;  // -1: refused
    } cases[] = {
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><MAP_ENTRY_ACTION>3</MAP_ENTRY_ACTION>", 3},
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><MAP_ENTRY_ACTION>0</MAP_ENTRY_ACTION>", 2},
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><MAP_ENTRY_ACTION>-1</MAP_ENTRY_ACTION>", 2},
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><MAP_ENTRY_ACTION>abc</MAP_ENTRY_ACTION>", 2},
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><MAP_ENTRY_ACTION>17</MAP_ENTRY_ACTION>", 1},
        {"", -1},
        {"<map_entry_key>K</map_entry_key>", -1},
        {"<NO_ORD>1</NO_ORD>", -1},
        // A value that does not convert for its type fails the map.
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><BIDSIZE>1.5 </BIDSIZE>", -1},
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><NO_ORD>many</NO_ORD>", -1},
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><QUOTIM>noon</QUOTIM>", -1},
        // A dictionary type without a wire form (NO_DATA).
        {"<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><NO_VALUE>1</NO_VALUE>", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry_children);
        std::string xml = std::string("<OB><MAP_ENTRY>") + c.entry_children + "</MAP_ENTRY></OB>";
        bool ok = false;
        std::string text = round_trip<OrderBookFieldType>(xml, ok);
        // A refused entry fails the whole map, not just that entry.
        ASSERT_EQ(ok, c.action >= 0);
        if (ok) {
            EXPECT_NE(text.find("<MAP_ENTRY_ACTION>" + std::to_string(c.action) + "<"),
                      std::string::npos);
        }
    }
}

TEST_F(OrderBookType, FailedSummaryFailsTheConversion) {
    bool ok = true;
    // A bad value inside SUMMARY fails the order book, just as it would inside an entry.
    round_trip<OrderBookFieldType>("<OB><SUMMARY><BIDSIZE>x</BIDSIZE></SUMMARY></OB>", ok);
    EXPECT_FALSE(ok);
    // TYPE 44 in a summary element of a general map is refused, as it is in an entry element.
    round_trip<MapFieldType>("<M><SUMMARY><ELEMENT><TYPE>44</TYPE></ELEMENT></SUMMARY></M>", ok);
    EXPECT_FALSE(ok);
    // No room for the map: refused, length unchanged.
    encode_xml<OrderBookFieldType>(
        "<OB><MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY></MAP_ENTRY></OB>", ok, 4);
    // A capacity of 4 cannot hold a one-entry map, so the conversion is refused.
    EXPECT_FALSE(ok);
}

TEST_F(OrderBookType, NestedMapsAndDepthLimit) {
    // An order book in an entry of an order book, and a map in that.
    const std::string xml =
        "<OB><MAP_ENTRY><MAP_ENTRY_KEY>outer</MAP_ENTRY_KEY>"
        "<ORDER_BOOK><MAP_ENTRY><MAP_ENTRY_KEY>inner</MAP_ENTRY_KEY><NO_ORD>2</NO_ORD>"
        "<ATTRIBUTES><MAP_ENTRY><MAP_ENTRY_KEY>m</MAP_ENTRY_KEY><NO_ORD>3</NO_ORD></MAP_ENTRY>"
        "</ATTRIBUTES></MAP_ENTRY></ORDER_BOOK></MAP_ENTRY></OB>";
    bool ok = false;
    std::string text = round_trip<OrderBookFieldType>(xml, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text,
              "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n"
              "<MAP_ENTRY_KEY>outer</MAP_ENTRY_KEY>\n<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n"
              "<ORDER_BOOK><MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n"
              "<MAP_ENTRY_KEY>inner</MAP_ENTRY_KEY>\n<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n"
              "<NO_ORD>2</NO_ORD>\n"
              "<ATTRIBUTES><MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n"
              "<MAP_ENTRY_KEY>m</MAP_ENTRY_KEY>\n<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n"
              "<NO_ORD>3</NO_ORD>\n</MAP_ENTRY>\n</ATTRIBUTES>\n"
              "</MAP_ENTRY>\n</ORDER_BOOK>\n</MAP_ENTRY>\n");

    // nested(d) wraps the NO_ORD field in d - 1 entries, each holding the level below in
    // ORDER_BOOK. For example, nested(3) gives an order book of an entry whose ORDER_BOOK holds
    // one more entry containing NO_ORD.
    auto nested = [](int depth) {
        std::string inner = "<NO_ORD>1</NO_ORD>";
        for (int i = 1; i < depth; ++i) {
            inner = "<MAP_ENTRY><MAP_ENTRY_KEY>k</MAP_ENTRY_KEY><ORDER_BOOK>" + inner +
                    "</ORDER_BOOK></MAP_ENTRY>";
        }
        return "<OB>" + inner + "</OB>";
    };
    // The innermost level holds a field, so depth d nests d - 1 maps in the top one.
    round_trip<OrderBookFieldType>(nested(MapXmlCodec::kMaxDepth), ok);
    // kMaxDepth levels are accepted, while kMaxDepth + 1 and 500 levels are refused.
    EXPECT_TRUE(ok);
    round_trip<OrderBookFieldType>(nested(MapXmlCodec::kMaxDepth + 1), ok);
    EXPECT_FALSE(ok);
    round_trip<OrderBookFieldType>(nested(500), ok);
    EXPECT_FALSE(ok);
}

// A map of one entry whose field list holds `inner` as the pre-encoded
// value of field ORDER_BOOK (28); built with a fresh iterator per level, so
// any depth can be made.
std::vector<unsigned char> wrap_in_map(const std::vector<unsigned char>& inner) {
    // Room for inner plus 64 bytes of framing; the final resize trims the vector to the encoded
    // length.
    std::vector<unsigned char> out(inner.size() + 64);
    QelBuffer buffer{static_cast<uint32_t>(out.size()), out.data()};
    znqbEncodeIterator iter;
    CodecIterators::start_encode(&iter, buffer);
    znqbMap map{};
    // Count hint 1 for the single entry this map holds.
    map.flags = ZNQB_MAP_HAS_COUNT_HINT;
    map.keyPrimitiveType = ZNQB_DATA_DT_BUFFER;
    map.containerType = ZNQB_DATA_DT_FIELD_LIST;
    map.countHint = 1;
    EXPECT_GE(znqbEncodeMapInit(&iter, &map, 0), 0);
    znqbMapEntry entry{};
    entry.action = 2;
    unsigned char key_byte = 'k';
    QelBuffer key{1, &key_byte};
    EXPECT_GE(znqbEncodeMapEntryInit(&iter, &entry, &key, 0), 0);
    znqbFieldList list{};
    EXPECT_GE(znqbEncodeFieldListInit(&iter, &list), 0);
    znqbField field{};
    field.fieldId = 28;
    field.dataType = ZNQB_DATA_DT_MAP;
    // inner is handed to the encoder as the field's ready-encoded data; the const_cast is needed
    // only because _data is not const.
    field.encData.length = static_cast<uint32_t>(inner.size());
    field.encData._data = const_cast<unsigned char*>(inner.data());
    EXPECT_GE(znqbEncodeField(&iter, &field, nullptr), 0);
    // Completion runs innermost first (field list, entry, then map), the reverse of the Init
    // calls.
    EXPECT_GE(znqbEncodeFieldListComplete(&iter, true), 0);
    EXPECT_GE(znqbEncodeMapEntryComplete(&iter, true), 0);
    EXPECT_GE(znqbEncodeMapComplete(&iter, true), 0);
    out.resize(znqbGetEncodedLength(&iter));
    return out;
}

TEST_F(HostileMaps, DeepNestingFromAHandlerIsCutOffSafely) {
    bool ok = false;
    std::vector<unsigned char> value = bytes(encode_xml<OrderBookFieldType>(
        "<OB><MAP_ENTRY><MAP_ENTRY_KEY>k</MAP_ENTRY_KEY><NO_ORD>1</NO_ORD></MAP_ENTRY></OB>", ok));
    ASSERT_TRUE(ok);
    // levels is the depth of value, starting at 1 for the order book built from XML.
    int levels = 1;
    for (; levels < MapXmlCodec::kMaxDepth; ++levels) {
        value = wrap_in_map(value);
    }
    std::string text =
        decode_hex<OrderBookFieldType>(fieldtypes_test::hex(value.data(), value.size()));
    // At exactly kMaxDepth levels, every level is written down to the innermost field.
    EXPECT_NE(text.find("<NO_ORD>1</NO_ORD>"), std::string::npos);  // all levels written
    // Wraps value up to 200 levels, deeper than XML input may nest; the writer stops at its limit
    // and leaves that level as an empty ORDER_BOOK element.
    for (; levels < 200; ++levels) {
        value = wrap_in_map(value);
    }
    text = decode_hex<OrderBookFieldType>(fieldtypes_test::hex(value.data(), value.size()));
    EXPECT_EQ(text.find("<NO_ORD>"), std::string::npos);  // too deep: written empty
    EXPECT_NE(text.find("<ORDER_BOOK></ORDER_BOOK>"), std::string::npos);
}

TEST_F(MapType, ElementsBothWays) {
    struct Case {
        const char* content;  // children of the single MAP_ENTRY, after its key
        bool ok;
        const char* lines;  // the entry's lines after the action
    } cases[] = {
        {"<ELEMENT><NAME>A</NAME><TYPE>33</TYPE><VALUE>7</VALUE></ELEMENT>", true,
         "<ELEMENTS>\n<ELEMENT><NAME>A</NAME><TYPE>33</TYPE><VALUE>7</VALUE></ELEMENT>\n"
         "</ELEMENTS>\n"},
        // An explicit element named by an acronym comes back as a named line.
        {"<ELEMENT><NAME>NO_ORD</NAME><TYPE>34</TYPE><VALUE>4</VALUE></ELEMENT>", true,
         "<NO_ORD>4</NO_ORD>\n"},
        // Named lines first; nested wrappers give one block.
        {"<ELEMENTS><ELEMENTS><ELEMENT><NAME>x&amp;y</NAME><TYPE>296</TYPE><VALUE>v</VALUE>"
         "</ELEMENT></ELEMENTS></ELEMENTS><NO_ORD>9</NO_ORD><ORDER_PRC><value>1.5</value></"
         "ORDER_PRC>",
         true,
         "<NO_ORD>9</NO_ORD>\n"
         "<ORDER_PRC><outputFormat>0</outputFormat><value>1.5</value></ORDER_PRC>\n"
         "<ELEMENTS>\n<ELEMENT><NAME>x&amp;y</NAME><TYPE>40</TYPE><VALUE>v</VALUE></ELEMENT>\n"
         "</ELEMENTS>\n"},
        {"<ELEMENT><NAME>A</NAME><TYPE>44</TYPE><VALUE>7</VALUE></ELEMENT>", false, ""},
        {"<ELEMENT><NAME>A</NAME><TYPE>35</TYPE><VALUE>1.5x</VALUE></ELEMENT>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::string xml = std::string("<M><MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY>") +
                          c.content + "</MAP_ENTRY></M>";
        bool ok = false;
        // The expected text always starts with the remove-all flag, the key and the default action
        // 2.
        std::string text = round_trip<MapFieldType>(xml, ok);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(text, std::string("<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n"
                                        "<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY>\n"
                                        "<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n") +
                                c.lines + "</MAP_ENTRY>\n");
        }
    }
}

TEST_F(MapType, NoXmlReachesTheCodecsChecks) {
    // Every explicit element type outside the primitives is a conversion
    // error, not an abort.
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 31, 32, 41, 128, 255, -1}) {
        SCOPED_TRACE(type);
        std::string xml =
            "<M><MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><ELEMENT><NAME>A</NAME><TYPE>" +
            std::to_string(type) + "</TYPE><VALUE>1</VALUE></ELEMENT></MAP_ENTRY></M>";
        bool ok = true;
        round_trip<MapFieldType>(xml, ok);
        EXPECT_FALSE(ok);
        xml = "<M><SUMMARY><ELEMENT><NAME>A</NAME><TYPE>" + std::to_string(type) +
              "</TYPE></ELEMENT></SUMMARY></M>";
        round_trip<MapFieldType>(xml, ok);
        EXPECT_FALSE(ok);
    }
    std::string deep;
    // 1000 nested ELEMENTS wrappers must fail the conversion.
    for (int i = 0; i < 1000; ++i) {
        deep = "<ELEMENTS>" + deep + "</ELEMENTS>";
    }
    bool ok = true;
    round_trip<MapFieldType>(
        "<M><MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY>" + deep + "</MAP_ENTRY></M>", ok);
    EXPECT_FALSE(ok);
}

TEST_F(MapType, EmptyNodeAndCompare) {
    fieldtypes_test::BufferValue value(64);
    MapFieldType map(value.address());
    // A default pugi::xml_node is empty. For it, the map sets the value's length to 0, while the
    // order book leaves it at the capacity of 64.
    pugi::xml_node none;
    uint64_t parts = 0;
    EXPECT_TRUE(map.xml_to_znqb(&none, &parts));
    EXPECT_EQ(value.length(), 0u);
    fieldtypes_test::BufferValue kept(64);
    OrderBookFieldType book(kept.address());
    EXPECT_TRUE(book.xml_to_znqb(&none, &parts));
    EXPECT_EQ(kept.length(), 64u);  // the order book leaves it
    // Comparing a map with an order book under the map field-list type throws, while the order
    // book compares equal to itself.
    EXPECT_THROW(map.compare_field(&book, E_HVN_TYPE_BUFFER_MAP_FIELDLIST, 0), const char*);
    EXPECT_EQ(book.compare_field(&book, E_HVN_TYPE_BUFFER_MAP_FIELDLIST, 0), 0);
}

// A map whose keys are of another primitive type (as a handler may send).
std::vector<unsigned char> map_with_key(uint8_t key_type, const void* key) {
    // Builds a one-entry map with action 1, an empty field list and no count hint, keyed by the
    // value at key with primitive type key_type.
    std::vector<unsigned char> out(256);
    QelBuffer buffer{static_cast<uint32_t>(out.size()), out.data()};
    znqbEncodeIterator iter;
    CodecIterators::start_encode(&iter, buffer);
    znqbMap map{};
    map.keyPrimitiveType = key_type;
    map.containerType = ZNQB_DATA_DT_FIELD_LIST;
    EXPECT_GE(znqbEncodeMapInit(&iter, &map, 0), 0);
    znqbMapEntry entry{};
    entry.action = 1;
    EXPECT_GE(znqbEncodeMapEntryInit(&iter, &entry, key, 0), 0);
    znqbFieldList list{};
    EXPECT_GE(znqbEncodeFieldListInit(&iter, &list), 0);
    EXPECT_GE(znqbEncodeFieldListComplete(&iter, true), 0);
    EXPECT_GE(znqbEncodeMapEntryComplete(&iter, true), 0);
    EXPECT_GE(znqbEncodeMapComplete(&iter, true), 0);
    out.resize(znqbGetEncodedLength(&iter));
    return out;
}

TEST_F(HostileMaps, KeysOfEveryPrimitiveType) {
    int64_t integer = -42;
    double floating = 2.5;
    znqbDateTime stamp{{6, 5, 2024}, {1, 25689500}};
    znqbDate date{6, 5, 2024};
    znqbReal real{12, 12345};
    // Cases with null text only require the entry and its action to be written. The integer key
    // must come out as -42, and the real 12345 with format 12 as 123.45.
    struct Case {
        uint8_t type;
        const void* key;
        const char* text;
    } cases[] = {
        {ZNQB_DATA_DT_INTEGER, &integer, "-42"},  {ZNQB_DATA_DT_FLOAT, &floating, nullptr},
        {ZNQB_DATA_DT_DATETIME, &stamp, nullptr}, {ZNQB_DATA_DT_DATE, &date, nullptr},
        {ZNQB_DATA_DT_REAL, &real, "123.45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        std::vector<unsigned char> encoded = map_with_key(c.type, c.key);
        std::string text =
            decode_hex<OrderBookFieldType>(fieldtypes_test::hex(encoded.data(), encoded.size()));
        EXPECT_NE(text.find("<MAP_ENTRY_ACTION>1</MAP_ENTRY_ACTION>"), std::string::npos);
        if (c.text != nullptr) {
            EXPECT_NE(text.find(std::string("<MAP_ENTRY_KEY>") + c.text + "</MAP_ENTRY_KEY>"),
                      std::string::npos)
                << text;
        }
    }
}

TEST_F(HostileMaps, TruncatedAndGarbage) {
    bool ok = false;
    std::string encoded = encode_xml<OrderBookFieldType>(
        "<OB><SUMMARY><NO_ORD>5</NO_ORD></SUMMARY><MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY>"
        "<ORDER_PRC><value>1.5</value></ORDER_PRC><ORDER_ID>id</ORDER_ID><ORDER_BOOK><MAP_ENTRY>"
        "<MAP_ENTRY_KEY>in</MAP_ENTRY_KEY><NO_ORD>1</NO_ORD></MAP_ENTRY></ORDER_BOOK></MAP_ENTRY></"
        "OB>",
        ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> all = bytes(encoded);
    // Every proper prefix of a valid nested encoding goes to all three writers and the results are
    // discarded, so only a clean return is checked; each prefix sits in a heap block of its exact
    // size, so the sanitizers catch reads past it.
    for (size_t n = 0; n < all.size(); ++n) {
        std::vector<unsigned char> prefix(all.begin(), all.begin() + long(n));
        std::string hex = fieldtypes_test::hex(prefix.data(), prefix.size());
        decode_hex<OrderBookFieldType>(hex);
        decode_hex<MapFieldType>(hex);
        decode_hex<znqbElementListFieldType>(hex);
    }
    // Garbage bytes go to all three writers, and again only a clean return is required.
    for (const char* garbage : {"FF", "33 28 FF FF FF", "23 28 01 02 7F", "23 21 01 02 09 41",
                                "27 28 01 02 01 41 00", "24 28 01 02 01 4B 05 7F 41 A8"}) {
        SCOPED_TRACE(garbage);
        decode_hex<OrderBookFieldType>(garbage);
        decode_hex<MapFieldType>(garbage);
        decode_hex<znqbElementListFieldType>(garbage);
    }
}

}  // namespace
