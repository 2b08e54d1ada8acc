/*
 * Checks StringConverter's conversions between UTF-16 and UTF-8, starting from a std::u16string, a
 * char16_t pointer or a narrow string. UTF-16 input is converted when the object is built, so bad
 * UTF-16 throws from the constructor. Narrow input is kept as it is, and only WideStr throws when
 * that text cannot be read back as UTF-16. Errors are read through ErrorText.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/zok/StringConverter.h"
#include "tests/framework/zok/LibraryDirectory.h"

namespace {

using zok::StringConverter;

// Each case is checked both ways: from the wide form, from its char16_t pointer, and from the
// narrow form.
TEST(StringConverterTest, ConvertsUtf16ToUtf8AndBack) {
    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain ASCII", "plain ASCII"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac 5", "\xe2\x82\xac 5"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},  // a surrogate pair
        {u"\uffff", "\xef\xbf\xbf"},
    };
    for (const Case& c : cases) {
        const StringConverter from_wide(c.wide);
        EXPECT_EQ(c.narrow, from_wide.NarrowStr());
        EXPECT_EQ(c.wide, from_wide.WideStr());
        EXPECT_EQ(c.narrow, StringConverter(c.wide.c_str()).NarrowStr());
        EXPECT_EQ(c.wide, StringConverter(c.narrow).WideStr());
    }
}

TEST(StringConverterTest, StopsAtTheFirstTerminator) {
    // The explicit length keeps the embedded terminator in the u16string, but conversion still
    // ends at it.
    const std::u16string wide(u"ab\0cd", 5);
    EXPECT_STREQ("ab", StringConverter(wide).NarrowStr());
    // A null narrow pointer gives an empty string rather than an error.
    EXPECT_STREQ("", StringConverter(static_cast<const char*>(nullptr)).NarrowStr());
}

TEST(StringConverterTest, ReportsTextItCannotConvert) {
    // Unpaired surrogates: never passed on as garbled bytes.
    for (const std::u16string& bad :
         {std::u16string(1, char16_t(0xd800)), std::u16string(u"a") + char16_t(0xdc00) + u"b",
          std::u16string(u"x") + char16_t(0xd83d)}) {
        // Cases: a lone high surrogate, a lone low surrogate between two letters, and a high
        // surrogate at the very end with nothing to pair with.
        EXPECT_NE("", zoktest::ErrorText([&] { StringConverter converter(bad); }));
    }
    // The unit index counts from 0: after "a", the lone low surrogate is unit 1.
    EXPECT_EQ(
        "ERROR: zok::StringConverter: failed to convert the UTF-16 text: unpaired surrogate at "
        "unit 1",
        zoktest::ErrorText(
            [] { StringConverter converter(std::u16string(u"a") + char16_t(0xdc00)); }));

    // Narrow text is taken as it is; only reading it back as UTF-16 fails.
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        const StringConverter converter(bad);
        // The bytes come back unchanged from NarrowStr even though WideStr rejects them.
        EXPECT_STREQ(bad, converter.NarrowStr());
        EXPECT_EQ(std::string("ERROR: zok::StringConverter::WideStr: failed to convert the "
                              "string: ") +
                      bad + " last error 84",
                  zoktest::ErrorText([&] { converter.WideStr(); }));
    }
}

}  // namespace
