// Outside texts that XML cannot take as they are -- control bytes, "]]>",
// markup, broken UTF-8, U+FFFF -- through every writer of replies, faults,
// notices, registrations and snap pushes: each document is well-formed for
// a strict parser, holds its elements, and reads each text back as written
// (what XML cannot hold as '?', and only up to the first control byte where
// the writer cuts there).
#include <string>

#include <gtest/gtest.h>

#include "tests/KPXClient/support/DictionaryFixture.h"
#include "tests/KPXClient/support/EveryDocument.h"

namespace {

using HostileTextTest = httptest::DictionaryFixture;

TEST_F(HostileTextTest, EveryWriterKeepsItsDocumentWellFormed) {
    const struct {
        const char* name;
        std::string text;
        std::string whole;  // as it reads back where written whole
        std::string cut;    // where cut at its first control byte
    } hostile[] = {
        {"plain", "ACME.N", "ACME.N", "ACME.N"},
        {"a key with a control byte", "V<&\x01x", "V<&?x", "V<&"},
        {"the end of a CDATA section", "a]]>b]]", "a]]>b]]", "a]]>b]]"},
        {"markup and entities", "<a b=\"c\">&amp;'</a>", "<a b=\"c\">&amp;'</a>",
         "<a b=\"c\">&amp;'</a>"},
        {"broken UTF-8", "caf\xc3 \xff\xfe\x80", "caf? ???", "caf? ???"},
        {"U+FFFF and U+FFFE", "\xef\xbf\xbfx\xef\xbf\xbe", "?x?", "?x?"},
        {"surrogate and overlong forms", "\xed\xa0\x80\xc0\xaf", "?????", "?????"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a?b\x7f", "a"},
        {"line breaks and a tab", "a\r\nb\tc", "a\r\nb\tc", "a"},
        {"characters of two to four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        everydoc::Texts texts;
        texts.id = texts.handler = texts.pux = texts.result = texts.details = texts.filter =
            texts.value = h.text;
        httptest::StubCore core;
        const std::vector<everydoc::Document> documents = everydoc::every_document(texts, core);
        ASSERT_FALSE(documents.empty());
        EXPECT_EQ(documents[documents.size() - 2].kind, "SnapDelta") << "every push was written";
        for (const everydoc::Document& d : documents) {
            EXPECT_EQ(
                everydoc::check(d,
                                [&](const everydoc::Echo& echo) {
                                    return std::optional<std::string>(echo.cut ? h.cut : h.whole);
                                }),
                "")
                << ::testing::PrintToString(d.text);
        }
    }
}

}  // namespace
