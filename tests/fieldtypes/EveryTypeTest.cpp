// Every data type of the pool manager's table, through its pooled field
// type: XML in, XML out, and the XML written reads back to the same value.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/FieldTypePoolManager.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using namespace QOR_NAMESPACE;

// One case per type code: content is wrapped in an element and read, and written is the exact text
// expected back.
struct TypeCase {
    int code;
    const char* content;  // the field element's content, as XML
    const char* written;  // what znqb_to_xml writes
};

// The written forms show each type's rules. Code 10 is written with 6 decimals and code 11 with
// 10, and booleans are lowercased. For code 17 the XML parser and the field each decode once, so
// "a&amp;amp;b" is stored as "a&b" and written as "a&amp;b". A #BLANK# date inside a code 29 list
// is dropped, and map types add MAP_REMOVE_ALL and MAP_ENTRY_ACTION to what they write.
const TypeCase kCases[] = {
    {1, "-5", "-5"},
    {2, "-300", "-300"},
    {3, "70000", "70000"},
    {4, "-9000000000", "-9000000000"},
    {5, "200", "200"},
    {6, "60000", "60000"},
    {7, "4000000000", "4000000000"},
    {8, "7", "7"},
    {9, "18000000000000000000", "18000000000000000000"},
    {10, "1.5", "1.500000"},
    {11, "-2.25", "-2.2500000000"},
    {12, "TRUE", "true"},
    {13, "2024-05-06", "2024-05-06"},
    {14, "12:30:15.250", "12:30:15.250"},
    {15, "2024-05-06T07:08:09.50", "2024-05-06T07:08:09.50"},
    {16, "<outputFormat>5</outputFormat><value>12.345</value>",
     "<outputFormat>5</outputFormat>\n<value>12.345</value>"},
    {17, "a&amp;amp;b", "a&amp;b"},
    {18, "text", "text"},
    {19, "0aFF", "0AFF"},
    {20, "<NAME>A</NAME><NAME>B</NAME>", "<NAME>A</NAME>\n<NAME>B</NAME>\n"},
    {21, "<TIME>01:02:03</TIME>", "<TIME>01:02:03</TIME>\n"},
    {22, "<DATETIME>2024-05-06T07:08:09.50</DATETIME>",
     "<DATETIME>2024-05-06T07:08:09.50</DATETIME>\n"},
    {23, "<REAL><format>12</format><value>12345</value></REAL>",
     "<REAL><format>12</format>\n<value>12345</value></REAL>\n"},
    {24, "<DOUBLE>2.5</DOUBLE>", "<DOUBLE>2.5000000000</DOUBLE>\n"},
    {25, "<INTEGER>-5</INTEGER>", "<INTEGER>-5</INTEGER>\n"},
    {26, "<LONG>-9000000000</LONG>", "<LONG>-9000000000</LONG>\n"},
    {27,
     "<MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><NO_ORD>3</NO_ORD>"
     "<ELEMENT><NAME>e</NAME><TYPE>35</TYPE><VALUE>0.5</VALUE></ELEMENT></MAP_ENTRY>",
     "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY>\n"
     "<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n<NO_ORD>3</NO_ORD>\n<ELEMENTS>\n"
     "<ELEMENT><NAME>e</NAME><TYPE>35</TYPE><VALUE>0.5</VALUE></ELEMENT>\n</ELEMENTS>\n"
     "</MAP_ENTRY>\n"},
    {28, "<MAP_ENTRY><MAP_ENTRY_KEY>K</MAP_ENTRY_KEY><ORDER_SIZE>10</ORDER_SIZE></MAP_ENTRY>",
     "<MAP_REMOVE_ALL>false</MAP_REMOVE_ALL><MAP_ENTRY>\n<MAP_ENTRY_KEY>K</MAP_ENTRY_KEY>\n"
     "<MAP_ENTRY_ACTION>2</MAP_ENTRY_ACTION>\n<ORDER_SIZE>10</ORDER_SIZE>\n</MAP_ENTRY>\n"},
    {29, "<DATE>2024-05-06</DATE><DATE>#BLANK#</DATE>", "<DATE>2024-05-06</DATE>\n"},
    {30, "<REF_ELEM><NAM>n</NAM><VAL>v</VAL></REF_ELEM>",
     "<REF_ELEM><NAM>n</NAM><VAL>v</VAL></REF_ELEM>\n"},
};

// One field value: the 24-byte value area, and for buffer types the bytes
// it describes.
class FieldValue {
public:
    // The 24-byte area is zeroed. For codes above the HvnReal code it then holds a QelBuffer
    // naming m_storage, with its length set to the full capacity, so a read has room to store its
    // bytes and record their length.
    FieldValue(int code, uint32_t capacity) : m_storage(capacity) {
        std::memset(m_area, 0, sizeof m_area);
        if (code > E_HVN_TYPE_HVN_REAL) {
            QelBuffer buffer{capacity, m_storage.data()};
            std::memcpy(m_area, &buffer, sizeof buffer);
        }
    }
    unsigned char* address() { return m_area; }
    // The value's bytes: the area, or the described bytes for buffer types.
    std::vector<unsigned char> bytes(int code) const {
        // Fixed-size types compare their whole area, and buffer types compare only the bytes the
        // QelBuffer names, so the differing storage pointers of two values do not make them
        // differ.
        if (code <= E_HVN_TYPE_HVN_REAL) {
            return std::vector<unsigned char>(m_area, m_area + sizeof m_area);
        }
        QelBuffer buffer;
        std::memcpy(&buffer, m_area, sizeof buffer);
        return std::vector<unsigned char>(buffer.data, buffer.data + buffer.length);
    }

private:
    alignas(8) unsigned char m_area[24];
    std::vector<unsigned char> m_storage;
};

class EveryType : public ::testing::Test {
protected:
    // The pool manager is set up once for the suite from the two field lists in KPX_ETC_DIR and
    // torn down after the suite.
    static void SetUpTestSuite() {
        FieldTypePoolManager::init(std::string(KPX_ETC_DIR) + "/znqb_field_list",
                                   std::string(KPX_ETC_DIR) + "/private_field_list");
    }
    static void TearDownTestSuite() { FieldTypePoolManager::clean_up(); }

    // Converts <F>content</F> into value through the pool of code.
    static bool read(int code, const std::string& content, FieldValue& value) {
        pugi::xml_document doc;
        pugi::xml_node node = fieldtypes_test::parse(doc, ("<F>" + content + "</F>").c_str());
        FieldTypePool* pool = FieldTypePoolManager::instance()->get_pool(code);
        // The borrowed field is bound to the value's area and is handed back to the pool before
        // returning.
        FieldItem* item = pool->get_field(value.address());
        // The parts output is not checked here.
        uint64_t parts = 0;
        bool ok = item->field->xml_to_znqb(&node, &parts);
        pool->return_field(item);
        return ok;
    }
    static std::string write(int code, FieldValue& value) {
        FieldTypePool* pool = FieldTypePoolManager::instance()->get_pool(code);
        FieldItem* item = pool->get_field(value.address());
        // Codes below 19 get a room of 0xFFFF (65535); the binary and list types get 0x80000
        // (524288).
        std::string text = fieldtypes_test::write_text(*item->field, code < 19 ? 0xFFFF : 0x80000);
        pool->return_field(item);
        return text;
    }
};

TEST_F(EveryType, RoundTripThroughThePools) {
    ASSERT_NE(FieldTypePoolManager::instance(), nullptr);
    // Every code from 1 up to the type maximum must have a pool before any case runs.
    for (int code = 1; code < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++code) {
        ASSERT_NE(FieldTypePoolManager::instance()->get_pool(code), nullptr) << code;
    }
    for (const TypeCase& c : kCases) {
        SCOPED_TRACE(c.code);
        FieldValue first(c.code, 4096);
        // Each case reads into a fresh 4096-byte value, writes it, then reads that output into a
        // second value. The second write must match the first, which shows the written text is
        // stable.
        ASSERT_TRUE(read(c.code, c.content, first));
        std::string written = write(c.code, first);
        EXPECT_EQ(written, c.written);
        // The written text is XML content again (escaped text, elements).
        FieldValue second(c.code, 4096);
        ASSERT_TRUE(read(c.code, written, second));
        EXPECT_EQ(write(c.code, second), written);
        if (c.code != E_HVN_TYPE_BUFFER_ASCII_STRING) {  // decodes one more level each pass
            EXPECT_EQ(second.bytes(c.code), first.bytes(c.code));
        }
    }
}

}  // namespace
