/*
 * Unit tests for the text and XML helpers of BaseFieldType. They cover escaping and unescaping,
 * blank detection, extracting tag content and booleans, splitting strings of tagged elements,
 * child counting through PugixmlHelper, truncation by print, the default accessor exceptions, and
 * copying of the address binding. ProbeFieldType fixes the text that znqb_to_xml returns and
 * exposes the protected helpers so they can be called directly.
 */
#include "fieldtypes/BaseFieldType.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fieldtypes/PugixmlHelper.h"
#include "tests/fieldtypes/FieldTypeTestUtil.h"

namespace {

using QOR_NAMESPACE::BaseFieldType;
using QOR_NAMESPACE::PugixmlHelper;
using QOR_NAMESPACE::tag_value_pair;

// A field type whose text is fixed, exposing the protected helpers.
class ProbeFieldType : public BaseFieldType {
public:
    // The type starts as E_HVN_TYPE_NO_DATA. The text given here is what print later reads back.
    explicit ProbeFieldType(std::string text = "")
        : BaseFieldType(E_HVN_TYPE_NO_DATA), m_text(std::move(text)) {}
    bool xml_to_znqb(const pugi::xml_node*, uint64_t*) override { return true; }
    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override {
        // Copies at most size bytes of the fixed text and returns the count, without adding a
        // terminator.
        uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(m_text.size()));
        std::copy(m_text.begin(), m_text.begin() + n, out);
        return n;
    }
    using BaseFieldType::extract_boolean_value;
    using BaseFieldType::extract_content;
    using BaseFieldType::parse_complex_string;
    using BaseFieldType::remove_escape_chars;

private:
    std::string m_text;
};

// The five XML special characters become entities, so an existing "&amp;" is escaped again. Output
// stops at the first newline, tab, carriage return or NUL, so a leading tab gives "". A byte that
// is not part of a valid UTF-8 sequence, such as a lone 0x80 or 0xFF, becomes '?'.
TEST(BaseFieldTypeText, AddEscapeChars) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a&b<c>d'e\"f", "a&amp;b&lt;c&gt;d&#39;e&quot;f"},
        {"&<>'\"", "&amp;&lt;&gt;&#39;&quot;"},
        {"&amp;", "&amp;amp;"},
        {"before\nafter", "before"},
        {"\tlead", ""},
        {"cut\rhere", "cut"},
        {std::string("nul\0x", 5), "nul"},
        // Characters of 0x80 and above pass; bytes that are not UTF-8 do not.
        {"\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\x7f\x80\xc3\xa9\xff", "\x7f?\xc3\xa9?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(BaseFieldType::add_escape_chars(c.in), c.out);
    }
}

// Only the five entities are decoded, and only one level per call: "&amp;lt;" becomes "&lt;".
// Unknown names, other numeric entities and cut-off text stay as they are. The second loop checks
// that escaping followed by unescaping gives back the original.
TEST(BaseFieldTypeText, RemoveEscapeCharsUndoesOneEscape) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"&lt;&gt;&#39;&quot;&amp;", "<>'\"&"},
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&unknown; & &#40;", "&unknown; & &#40;"},
        {"trailing &am", "trailing &am"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        ProbeFieldType::remove_escape_chars(text);
        EXPECT_EQ(text, c.out);
    }
    for (std::string original : {"a<b>&c'd\"", "&amp;", "x&&y"}) {
        std::string text = BaseFieldType::add_escape_chars(original);
        ProbeFieldType::remove_escape_chars(text);
        EXPECT_EQ(text, original);
    }
}

// Blank means empty, or exactly "#BLANK#" in any letter case. Surrounding spaces make the text not
// blank.
TEST(BaseFieldTypeText, IsNullOrBlank) {
    struct Case {
        const char* text;
        bool blank;
    } cases[] = {
        {"", true},          {"#BLANK#", true},   {"#blank#", true}, {"#Blank#", true},
        {" #BLANK#", false}, {"#BLANK# ", false}, {"BLANK", false},  {"0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BaseFieldType::isNullOrBlank(c.text), c.blank);
    }
}

// The tag is matched in any letter case, and the first pair found wins. The call returns 1 with
// the content, 0 for empty content, and -1 when there is no closing tag or the opening tag has
// attributes. In the last two cases the output is left untouched. The first closing tag ends the
// content, so "<A><A>in</A></A>" gives "<A>in".
TEST(BaseFieldTypeText, ExtractContent) {
    ProbeFieldType probe;
    struct Case {
        const char* text;
        const char* tag;
        int result;
        const char* content;  // "unchanged" when untouched
    } cases[] = {
        {"<Price>12.5</Price>", "PRICE", 1, "12.5"},
        {"x<price>MiXed</PRICE>y", "Price", 1, "MiXed"},
        {"<A></A>", "A", 0, "unchanged"},
        {"<A>open", "A", -1, "unchanged"},
        {"<A x=\"1\">v</A>", "A", -1, "unchanged"},
        {"<A>one</A><A>two</A>", "A", 1, "one"},
        {"<A><A>in</A></A>", "A", 1, "<A>in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string content = "unchanged";
        EXPECT_EQ(probe.extract_content(std::string(c.text), c.tag, content), c.result);
        EXPECT_EQ(content, c.content);
    }
    // The pointer overload writes into the caller's buffer, sets length to 3 and terminates the
    // text.
    char area[32];
    char* out = area;
    uint64_t length = 0;
    EXPECT_EQ(probe.extract_content("<N>abc</N>", "N", &out, length), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(area, "abc");
}

// Returns 1 for true or false in any letter case, -2 for another word, 0 for empty content and -1
// when the tag is missing. Only a 1 changes value.
TEST(BaseFieldTypeText, ExtractBooleanValue) {
    ProbeFieldType probe;
    struct Case {
        const char* text;
        int result;
        bool value;
    } cases[] = {
        {"<B>true</B>", 1, true}, {"<B>FaLsE</B>", 1, false}, {"<B>yes</B>", -2, true},
        {"<B></B>", 0, true},     {"<C>true</C>", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool value = true;
        EXPECT_EQ(probe.extract_boolean_value(c.text, "B", value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

// Each case returns 1. Entries are keyed by their 0-based order among the kept elements. Empty
// elements and empty tag names are skipped, text between elements is ignored, and an unclosed
// element adds nothing.
TEST(BaseFieldTypeText, ParseComplexString) {
    ProbeFieldType probe;
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"<A>1</A><B></B><C>3</C>", {{"A", "1"}, {"C", "3"}}},
        {"junk<X>x</X> more <Y>y</Y>tail", {{"X", "x"}, {"Y", "y"}}},
        {"<>skip<A>1</A>", {{"A", "1"}}},
        {"no elements", {}},
        {"<A>open only", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::map<int, tag_value_pair> out;
        EXPECT_EQ(probe.parse_complex_string(c.text, out), 1);
        ASSERT_EQ(out.size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(out[int(i)].tag, c.entries[i].first);
            EXPECT_EQ(out[int(i)].value, c.entries[i].second);
        }
    }
}

TEST(BaseFieldTypeText, ChildNodeCount) {
    pugi::xml_document doc;
    pugi::xml_node parent =
        fieldtypes_test::parse(doc,
                               "<L><MAP_ENTRY>a</MAP_ENTRY><map_entry>b</map_entry><Other>c</Other>"
                               "<MAP_ENTRY>#BLANK#</MAP_ENTRY><MAP_ENTRY/><X>#blank#</X></L>");
    struct Case {
        const char* name;
        bool include_blank;
        uint32_t count;
    } cases[] = {
        {nullptr, true, 6},      {nullptr, false, 3}, {"MAP_ENTRY", true, 4},
        {"Map_Entry", false, 2}, {"NONE", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(any)");
        // A null name counts every element child, and a name is matched in any letter case. With
        // include_blank false, children whose text is empty or #BLANK# in any case are left out.
        // That leaves a, b and c, so the count is 3, and 2 for MAP_ENTRY.
        EXPECT_EQ(PugixmlHelper::get_child_node_count(&parent, c.name, c.include_blank), c.count);
    }
}

// print writes the field's text but stops after 272 bytes.
TEST(BaseFieldTypeText, PrintShowsAtMost272Bytes) {
    std::ostringstream shortText, longText;
    ProbeFieldType("value").print(shortText);
    EXPECT_EQ(shortText.str(), "value");
    ProbeFieldType(std::string(300, 'x')).print(longText);
    EXPECT_EQ(longText.str(), std::string(272, 'x'));
}

TEST(BaseFieldTypeText, UnsupportedAccessorsThrowPlainTexts) {
    ProbeFieldType probe;
    auto text_of = [](auto&& call) { return fieldtypes_test::thrown_text(call); };
    // Each base-class accessor that the type does not support throws with one of these plain
    // texts.
    EXPECT_EQ(text_of([&] { probe.get_enum_val(); }), "incorrect type");
    EXPECT_EQ(text_of([&] { probe.get_as_bool(); }), "incorrect type");
    EXPECT_EQ(text_of([&] { probe.get_as_uint64(); }), "incorrect type");
    EXPECT_EQ(text_of([&] { probe.get_as_int64(); }), "incorrect type");
    EXPECT_EQ(text_of([&] { probe.get_as_float(); }), "incorrect type");
    EXPECT_EQ(text_of([&] { probe.get_as_double(); }), "incorrect type");
    EXPECT_EQ(text_of([&] { probe.compare_field(&probe, 0, 0); }), "incompatible type comparision");
}

TEST(BaseFieldTypeText, ConstructionAndBinding) {
    unsigned char value[8];
    ProbeFieldType probe;
    // A new field has no address and is not blank. The copy constructor keeps the address, the
    // type and the blank flag.
    EXPECT_EQ(probe.get_address(), nullptr);
    EXPECT_FALSE(probe.m_blank);
    probe.set_address(value);
    probe.set_type(E_HVN_TYPE_INT8);
    probe.m_blank = true;
    ProbeFieldType copy(probe);
    EXPECT_EQ(copy.get_address(), value);
    EXPECT_EQ(copy.get_type(), E_HVN_TYPE_INT8);
    EXPECT_TRUE(copy.m_blank);
}

}  // namespace
