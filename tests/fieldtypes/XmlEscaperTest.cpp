// Outside text written as XML element text, attribute values and CDATA:
// entities in each form, what XML cannot hold replaced, cuts, and every
// short byte sequence giving text a strict parser accepts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/XmlEscaper.h"
#include "tests/support/XmlCheck.h"

namespace {

using qor::XmlEscaper;

// Each row names one of the five forms and gives the exact text expected. As the rows show, the
// forms differ in three ways: whether an apostrophe becomes a numeric or a named entity, whether
// the text stops at its first tab or line feed, and whether line breaks become character
// references. Control bytes, bytes outside UTF-8 and non-characters come out as '?', one per
// rejected byte. A cut-short character at a break or at the end becomes a single '?'.
TEST(XmlEscaper, EntitiesAndReplacementsInEachForm) {
    const XmlEscaper::Form& numeric = XmlEscaper::kNumericApostrophe;
    const XmlEscaper::Form& named = XmlEscaper::kNamedApostrophe;
    const XmlEscaper::Form& field = XmlEscaper::kFieldText;
    const XmlEscaper::Form& cut_named = XmlEscaper::kNamedApostropheCut;
    const XmlEscaper::Form& attribute = XmlEscaper::kNamedApostropheAttribute;
    // The form is held by pointer so that one array of rows can point at any of the five forms
    // declared above.
    struct Case {
        const char* name;
        std::string in;
        const XmlEscaper::Form* form;
        std::string out;
    } cases[] = {
        {"empty", "", &numeric, ""},
        {"plain", "ACME.N 12:00", &numeric, "ACME.N 12:00"},
        {"markup, numeric apostrophe", "a&b<c>d'e\"f", &numeric, "a&amp;b&lt;c&gt;d&#39;e&quot;f"},
        {"markup, named apostrophe", "a&b<c>d'e\"f", &named, "a&amp;b&lt;c&gt;d&apos;e&quot;f"},
        {"an entity is escaped again", "&amp;", &numeric, "&amp;amp;"},
        {"controls become '?'",
         std::string("a\x01"
                     "b\x1f\0c",
                     6),
         &numeric, "a?b??c"},
        {"TAB, LF and CR stay", "a\tb\nc\rd", &numeric, "a\tb\nc\rd"},
        {"DEL and C1 controls are characters", "\x7f\xc2\x80\xc2\x9f", &named,
         "\x7f\xc2\x80\xc2\x9f"},
        {"field text cuts at a line feed", "V<\nrest", &field, "V&lt;"},
        {"field text cuts at a tab first", "\tV", &field, ""},
        {"the cut comes before any replacement", "a\xff\x01\xff", &cut_named, "a?"},
        {"line breaks as references", "a\nb\rc\td\x02", &attribute, "a&#10;b&#13;c\td?"},
        {"two-, three- and four-byte characters",
         "\xc3\xa9\xe2\x82\xac\xef\xbf\xbd\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", &numeric,
         "\xc3\xa9\xe2\x82\xac\xef\xbf\xbd\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {"U+FFFE and U+FFFF",
         "a\xef\xbf\xbe"
         "b\xef\xbf\xbf"
         "c",
         &numeric, "a?b?c"},
        {"stray continuation bytes, one each",
         "\x80\xbf"
         "a",
         &numeric, "??a"},
        {"bytes never in UTF-8",
         "\xc0\xc1\xf5\xff"
         "a",
         &numeric, "????a"},
        {"overlong forms", "\xc0\xaf|\xe0\x80\xaf|\xf0\x8f\xbf\xbf", &numeric, "??|???|????"},
        {"surrogates", "\xed\xa0\x80|\xed\xbf\xbf", &numeric, "???|???"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", &numeric, "????"},
        {"a cut-short character is one '?'",
         "\xe2\x82"
         "a\xf0\x9f\x98<",
         &numeric, "?a?&lt;"},
        {"a cut-short character at the end", "a\xf0\x9f\x98", &field, "a?"},
    };
    // Each row is checked twice. escaped must return exactly the expected text. append must add
    // that same text after what the string already holds, leaving the earlier content alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlEscaper::escaped(c.in, *c.form), c.out);
        // The "kept" prefix shows that append writes after existing content and does not clear or
        // overwrite it.
        std::string appended = "kept";
        XmlEscaper::append(appended, c.in, *c.form);
        EXPECT_EQ(appended, "kept" + c.out);
    }
}

// Each input goes into one CDATA section. A "]]>" in the input ends the current section after its
// "]]" and starts a new one with ">". For example, "x]]>y" becomes a section holding "x]]"
// followed by a section holding ">y". A "]]" or "]>" not forming the full mark is left whole. In
// the last row, the explicit length 10 keeps the embedded zero byte. Tab and line feed stay, and
// the other rejected units each become one '?'.
TEST(XmlEscaper, CdataSplitsItsEndMarkAndReplacesWhatXmlCannotHold) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"<a & 'b'>", "<![CDATA[<a & 'b'>]]>"},
        {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"]>]] >]]", "<![CDATA[]>]] >]]]]>"},
        {std::string("a\x01\0\tb\n\xef\xbf\xbf\xc3", 10), "<![CDATA[a??\tb\n??]]>"},
    };
    // Each case starts from an empty string, so the expected text is exactly what append_cdata
    // produced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out;
        XmlEscaper::append_cdata(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// A fixed area takes whole entities and whole characters only.
TEST(XmlEscaper, AreaIsCutBeforeWhatDoesNotFitWhole) {
    // write fills a raw area of the given size with field text and returns the byte count. It
    // stops before any entity or multi-byte character that would not fit whole. For example, "a&b"
    // at size 4 gives only "a", since "a&amp;" needs 6. At size 6, "a&amp;" fits exactly and "b"
    // is dropped. A three-byte character after "a" likewise needs size 4.
    struct Case {
        std::string in;
        std::size_t size;
        std::string out;
    } cases[] = {
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"a&b", 4, "a"},
        {"a&b", 6, "a&amp;"},
        {"a\xe2\x82\xac"
         "b",
         3, "a"},
        {"a\xe2\x82\xac"
         "b",
         4, "a\xe2\x82\xac"},
        {"a\x80"
         "b",
         2, "a?"},
        {"ab\ncd", 10, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " / " + std::to_string(c.size));
        // One byte past the room is set to 0xAA. Finding it unchanged afterwards shows write
        // stayed inside size, even when size is 0.
        std::vector<unsigned char> area(c.size + 1, 0xAA);
        const std::size_t n = XmlEscaper::write(area.data(), c.size, c.in, XmlEscaper::kFieldText);
        // Only the first n bytes count; anything after them is not part of the result.
        EXPECT_EQ(std::string(area.begin(), area.begin() + static_cast<long>(n)), c.out);
        EXPECT_EQ(area[c.size], 0xAA);  // nothing past the room
    }
}

// Every text of one or two bytes, and three- and four-byte texts around
// every lead byte's limits, written in each place a document holds outside
// text, give a document a strict parser accepts, with the text intact when
// it was plain.
TEST(XmlEscaper, ShortTextsOfAnyBytesKeepTheDocumentWellFormed) {
    // Every one-byte and every two-byte text: 256 plus 65536 of them.
    std::vector<std::string> texts;
    for (int a = 0; a < 256; ++a) {
        texts.emplace_back(1, static_cast<char>(a));
        for (int b = 0; b < 256; ++b) {
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    // Each position after the lead byte takes one of these 11 values, and the lead runs over all
    // 64 bytes from 0xc0 up. That gives 64 × 121 = 7744 three-byte texts and 64 × 1331 = 85184
    // four-byte texts, about 158720 texts in all.
    const unsigned char edges[] = {0x00, 0x3e, 0x7f, 0x80, 0x8f, 0x90,
                                   0x9f, 0xa0, 0xbe, 0xbf, 0xc0};
    for (int lead = 0xc0; lead < 0x100; ++lead) {
        for (unsigned char b : edges) {
            for (unsigned char c : edges) {
                texts.push_back(
                    {static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
                for (unsigned char d : edges) {
                    texts.push_back({static_cast<char>(lead), static_cast<char>(b),
                                     static_cast<char>(c), static_cast<char>(d)});
                }
            }
        }
    }
    // All failures are counted, but only the first five are reported, so one systematic fault does
    // not print thousands of documents.
    int failures = 0;
    for (const std::string& text : texts) {
        // The same text lands in a double-quoted attribute (numeric apostrophe), a single-quoted
        // attribute (named apostrophe with line breaks as references), element text, a nested
        // element holding field text, and a CDATA section.
        std::string doc = "<r a=\"";
        XmlEscaper::append(doc, text, XmlEscaper::kNumericApostrophe);
        doc += "\" b='";
        XmlEscaper::append(doc, text, XmlEscaper::kNamedApostropheAttribute);
        doc += "'>";
        XmlEscaper::append(doc, text, XmlEscaper::kNamedApostrophe);
        doc += "<f>";
        XmlEscaper::append(doc, text, XmlEscaper::kFieldText);
        doc += "</f>";
        // The "]]" on both sides lets a text starting with ">" form an end mark across the join,
        // so splitting is tested at the section's edges too.
        XmlEscaper::append_cdata(doc, "]]" + text + "]]");
        doc += "</r>";
        // not_well_formed returns an empty string for a well-formed document and otherwise the
        // parser's reason.
        const std::string reason = xmltest::not_well_formed(doc);
        if (!reason.empty() && ++failures <= 5) {
            ADD_FAILURE() << reason << " in " << ::testing::PrintToString(doc);
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
