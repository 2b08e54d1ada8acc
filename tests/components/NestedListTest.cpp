/*
 * Unit tests for NestedList covering parsing, round-tripping, error logging, depth limits,
 * conversions and editing. Valid texts are checked through shape(), their formatted output, and a
 * reparse of that output. Bad texts must be marked invalid and log exact error lines. The
 * fixture's numbered_lines keeps only error and warning lines from the captured log. Many tests
 * call it once and drop the result, to clear lines left by constructors before the call under
 * test.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/NestedList.h"
#include "components/NestedListExceptions.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::NestedList;

class NestedListTest : public logtest::LogFixture {
protected:
    // Errors and warnings written since the last call.
    std::vector<std::string> numbered_lines() {
        std::vector<std::string> out;
        for (const std::string& line : new_lines()) {
            // rfind with position 0 only matches at the start, so it works as a starts-with test.
            // Lines beginning with INFO or DEBUG are dropped and every other line is kept.
            if (line.rfind("INFO", 0) != 0 && line.rfind("DEBUG", 0) != 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

// A tree as text: values as themselves (invalid ones marked !), lists in [].
std::string shape(const NestedList& node) {
    // For example, "(a (b c) d)" gives "[a,[b,c],d]". Text that fails to parse as a list is kept
    // as one invalid value, so "(a b" shows as "!(a b".
    if (node.is_value()) {
        return (node.is_valid() ? "" : "!") + node.get_string_value();
    }
    std::string out = node.is_valid() ? "[" : "![";
    for (std::uint32_t i = 0; node.get_element(i) != nullptr; ++i) {
        out += (i == 0 ? "" : ",") + shape(*node.get_element(i));
    }
    return out + "]";
}

// The cases show that format_as_string puts one space on each side of a value and adds nothing
// around a nested list. For example, "(a b)" formats as "( a  b )".
struct ParseCase {
    const char* text;
    const char* shape;
    const char* formatted;  // null: not a list
};

// Any run of spaces between elements collapses, while a tab is not a separator: "a\tb" stays one
// value. A text with no parentheses and no space is a single valid value, not a list.
TEST_F(NestedListTest, ParsesValidTexts) {
    const ParseCase cases[] = {
        {"()", "[]", "()"},
        {"( )", "[]", "()"},
        {"(   )", "[]", "()"},
        {"(())", "[[]]", "(())"},
        {"(() ())", "[[],[]]", "(()())"},
        {"(a b)", "[a,b]", "( a  b )"},
        {"(  a   b  )", "[a,b]", "( a  b )"},
        {"((a b)(c d))", "[[a,b],[c,d]]", "(( a  b )( c  d ))"},
        {"((a)b)", "[[a],b]", "(( a ) b )"},
        {"(a (b c) d)", "[a,[b,c],d]", "( a ( b  c ) d )"},
        {"(a\tb c)", "[a\tb,c]", "( a\tb  c )"},
        {"abc", "abc", nullptr},
        {"a\tb", "a\tb", nullptr},
        {"\"q\\", "\"q\\", nullptr},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        NestedList list(c.text, false);
        EXPECT_TRUE(list.is_valid());
        EXPECT_EQ(shape(list), c.shape);
        EXPECT_EQ(list.get_input_string(), c.text);
        // Only list cases round-trip: the formatted text must parse back to the same shape.
        if (c.formatted != nullptr) {
            EXPECT_TRUE(list.is_list());
            EXPECT_EQ(list.format_as_string(), c.formatted);
            NestedList again(list.format_as_string(), false);
            EXPECT_EQ(shape(again), c.shape);
        }
    }
    // None of the valid texts may log an error or a warning.
    EXPECT_TRUE(numbered_lines().empty());
}

struct BadCase {
    const char* text;
    const char* shape;
    std::vector<std::string> lines;
};

// An element that fails is kept as its raw text and marked invalid. In "(a(b c))" the space splits
// the inner text into "a(b" and "c)". Both have unbalanced braces, so each logs an error, yet the
// outer list stays valid. In "(a) (b)" the resulting list is itself invalid and holds only the
// element "a)", with a single error line. A text that does not start with "(" but contains a space
// or brace is rejected as a value.
TEST_F(NestedListTest, MarksBadTextsInvalidAndLogsThem) {
    const BadCase cases[] = {
        {"(a(b c))",
         "[!a(b,!c)]",
         {"ERR_12520: Inbalanced braces passed to NestedList constructor [a(b]",
          "ERR_12520: Inbalanced braces passed to NestedList constructor [c)]"}},
        {"(a) (b)",
         "![!a)]",
         {"ERR_12520: Inbalanced braces passed to NestedList constructor [a)]"}},
        {"(a b", "!(a b", {"ERR_12520: Inbalanced braces passed to NestedList constructor [(a b]"}},
        {"a b)", "!a b)", {"ERR_12520: Inbalanced braces passed to NestedList constructor [a b)]"}},
        {"(a b) c",
         "!(a b) c",
         {"ERR_12520: Last character of a list must be a close brace [(a b) c]"}},
        {"(a b) ",
         "!(a b) ",
         {"ERR_12520: Last character of a list must be a close brace [(a b) ]"}},
        {" (a b)",
         "! (a b)",
         {"ERR_12523: A value with a brace or a space has been passed to the NestedList "
          "consructor [ (a b)]"}},
        {"a b",
         "!a b",
         {"ERR_12523: A value with a brace or a space has been passed to the NestedList "
          "consructor [a b]"}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        NestedList list(c.text, false);
        EXPECT_EQ(shape(list), c.shape);
        // Comparing the whole line list checks both the exact texts and that nothing else was
        // logged.
        EXPECT_EQ(numbered_lines(), c.lines);
    }
}

// An empty text is a valid empty value that only logs a warning. Integer and double reads of it
// return 0, but the bool read throws and logs a conversion error.
TEST_F(NestedListTest, EmptyTextIsAValidEmptyValueWithAWarning) {
    NestedList list("", false);
    EXPECT_TRUE(list.is_valid());
    EXPECT_TRUE(list.is_value());
    EXPECT_EQ(list.get_string_value(), "");
    EXPECT_EQ(list.get_integer_value(), 0);
    EXPECT_EQ(list.get_double_value(), 0.0);
    EXPECT_THROW(list.get_bool_value(), PLUV::NestedListConversionException);
    EXPECT_EQ(numbered_lines(), (std::vector<std::string>{
                                    "WRN_12209: Empty string passed into NestedList constructor []",
                                    "ERR_12526: Failed to convert VALUE [] into a bool"}));
}

// Exactly kMaxDepth levels still parse as a list. One more level turns the whole text into a
// single invalid value that holds the full input, and list_size then throws.
TEST_F(NestedListTest, NestingDeeperThanTheLimitIsInvalidNotARecursion) {
    const std::string deepest_allowed =
        std::string(NestedList::kMaxDepth, '(') + "x" + std::string(NestedList::kMaxDepth, ')');
    NestedList ok(deepest_allowed, false);
    EXPECT_TRUE(ok.is_valid());
    EXPECT_TRUE(ok.is_list());

    const std::string too_deep = "(" + deepest_allowed + ")";
    NestedList deep(too_deep, false);
    EXPECT_FALSE(deep.is_valid());
    EXPECT_TRUE(deep.is_value());
    EXPECT_EQ(deep.get_string_value(), too_deep);
    EXPECT_THROW(deep.list_size(), PLUV::InvalidNestedListException);

    const std::vector<std::string> lines = numbered_lines();
    // Two lines are expected: the depth error from the constructor and the size error from
    // list_size. Only the first one is compared.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "ERR_12520: List nested deeper than 64 levels passed to NestedList "
              "constructor [" +
                  too_deep + "]");

    // Far deeper than any stack could recurse. (Its log line is too long
    // for the fixture's line reader, so the raw log is searched.)
    const std::string huge = std::string(200000, '(') + std::string(200000, ')');
    // 200000 levels must be refused by the depth check and not by recursing once per level. The
    // value still holds the entire input text.
    NestedList refused(huge, false);
    EXPECT_FALSE(refused.is_valid());
    EXPECT_EQ(refused.get_string_value(), huge);
    EXPECT_NE(log_text().find("ERR_12520      : List nested deeper than 64 levels passed to "
                              "NestedList constructor [" +
                              huge + "]"),
              std::string::npos);
}

// Each element is followed by a space, including the last one before ")". That trailing space must
// not add an extra element, so the count is exactly 100000.
TEST_F(NestedListTest, LongFlatListsParse) {
    std::string text = "(";
    for (int i = 0; i < 100000; ++i) {
        text += "v ";
    }
    text += ")";
    NestedList list(text, false);
    EXPECT_TRUE(list.is_valid());
    EXPECT_EQ(list.list_size(), 100000);
}

TEST_F(NestedListTest, ParseLoggingWritesInnerTextWithTheZeroMask) {
    NestedList quiet("(a (b))", false);
    EXPECT_TRUE(new_lines().empty());  // process mask zero: bit 33 lines are filtered
    // The second constructor argument turns on an INFO line for the inner text of each list
    // parsed. "(a (b))" logs "a (b)" first and then "b".
    NestedList loud("(a (b))", true);
    EXPECT_EQ(new_lines(), (std::vector<std::string>{"INFO: Parsing elements [a (b)]",
                                                     "INFO: Parsing elements [b]"}));
    // With bit 33 in the mask, even a quiet construction logs its input string.
    manager_->mask_add_bit(33);
    NestedList masked("x", false);
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{"INFO: Constructing Nested List with string [x]"}));
}

// get_element never throws. It returns null for a value or an out-of-range index, and on an
// invalid list it still returns the elements that were parsed. list_size does throw on values and
// on invalid lists.
TEST_F(NestedListTest, SizeAndElementAccessByKindAndValidity) {
    NestedList value("abc", false);
    EXPECT_THROW(value.list_size(), PLUV::ValueNotListException);
    EXPECT_EQ(value.get_element(0), nullptr);
    NestedList open("(a) (b)", false);
    EXPECT_THROW(open.list_size(), PLUV::InvalidNestedListException);
    ASSERT_NE(open.get_element(0), nullptr);
    EXPECT_EQ(open.get_element(0)->get_string_value(), "a)");
    NestedList empty("()", false);
    EXPECT_EQ(empty.list_size(), 0);
    EXPECT_EQ(empty.get_element(0), nullptr);
    EXPECT_THROW(empty.get_string_value(), PLUV::ListNotValueException);
    // Drops the constructor lines so that only the two read errors are compared.
    numbered_lines();
    EXPECT_THROW(open.get_integer_value(), PLUV::InvalidNestedListException);
    EXPECT_THROW(empty.get_integer_value(), PLUV::ListNotValueException);
    EXPECT_EQ(numbered_lines(),
              (std::vector<std::string>{
                  "ERR_12520: An attempt has been made to read an invalid NestedList",
                  "ERR_12521: An attempt has been made to read a NestedList that contains no "
                  "value"}));
}

TEST_F(NestedListTest, SizeFailuresLogTheirOwnTexts) {
    NestedList value("abc", false);
    NestedList bad("(a b", false);
    numbered_lines();
    EXPECT_THROW(value.list_size(), PLUV::ValueNotListException);
    EXPECT_THROW(bad.list_size(), PLUV::InvalidNestedListException);
    EXPECT_EQ(numbered_lines(),
              (std::vector<std::string>{
                  "ERR_12522: An attempt has been made to determine the size of a NestedList that "
                  "contains a value rather than a list",
                  "ERR_12520: An attempt has been made to determine the size of an invalid "
                  "NestedList"}));
}

// A leading 0 means octal, so "010" is 8 and "08" or "0129" fail. Signs and decimal points are
// rejected. Unsigned 64-bit values wrap into int64: 2^64-1 becomes -1 and 2^63 becomes INT64_MIN.
// Anything above 2^64-1 fails, including the octal "02000000000000000000000", which equals 2^64.
TEST_F(NestedListTest, IntegerConversions) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {"010", true, 8},
        {"0", true, 0},
        {"0777", true, 511},
        {"18446744073709551615", true, -1},
        {"9223372036854775808", true, INT64_MIN},
        {"01777777777777777777777", true, -1},
        {"08", false, 0},
        {"0129", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1.0", false, 0},
        {"18446744073709551616", false, 0},
        {"99999999999999999999999", false, 0},
        {"02000000000000000000000", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NestedList list(c.text, false);
        // Clears the constructor's output so that only the conversion error is compared.
        numbered_lines();
        if (c.ok) {
            EXPECT_EQ(list.get_integer_value(), c.value);
        } else {
            EXPECT_THROW(list.get_integer_value(), PLUV::NestedListConversionException);
            EXPECT_EQ(numbered_lines(),
                      (std::vector<std::string>{"ERR_12517: Failed to convert VALUE [" +
                                                std::string(c.text) + "] into an integer"}));
        }
    }
}

TEST_F(NestedListTest, DoubleAndBoolConversions) {
    struct DoubleCase {
        const char* text;
        bool ok;
        double value;
    };
    // Digits are optional on either side of the point, and "." alone reads as 0.0. A second point,
    // an exponent, a sign or a comma makes the conversion fail.
    const DoubleCase doubles[] = {
        {"3.25", true, 3.25},  {".5", true, 0.5},   {"5.", true, 5.0},    {".", true, 0.0},
        {"1.2.3", false, 0.0}, {"1e5", false, 0.0}, {"-1.5", false, 0.0}, {"1,5", false, 0.0},
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.text);
        // Each text is read as the single element of a one-item list, through get_element.
        std::string list_text = std::string("(") + c.text + ")";
        NestedList list(list_text, false);
        NestedList* element = list.get_element(0);
        ASSERT_NE(element, nullptr);
        if (c.ok) {
            EXPECT_EQ(element->get_double_value(), c.value);
        } else {
            numbered_lines();
            EXPECT_THROW(element->get_double_value(), PLUV::NestedListConversionException);
            EXPECT_EQ(numbered_lines().size(), 1u);
        }
    }
    // 400 nines exceed the largest double, which is about 1.8e308, so the conversion throws.
    std::string too_big(400, '9');
    NestedList big(too_big, false);
    EXPECT_THROW(big.get_double_value(), PLUV::NestedListConversionException);

    struct BoolCase {
        const char* text;
        bool ok;
        bool value;
    };
    // Only the words yes, no, true and false are accepted, in the casings shown. Digits and "on"
    // throw.
    const BoolCase bools[] = {{"yes", true, true}, {"True", true, true},   {"TRUE", true, true},
                              {"no", true, false}, {"False", true, false}, {"1", false, false},
                              {"0", false, false}, {"on", false, false}};
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.text);
        NestedList list(c.text, false);
        numbered_lines();
        if (c.ok) {
            EXPECT_EQ(list.get_bool_value(), c.value);
        } else {
            EXPECT_THROW(list.get_bool_value(), PLUV::NestedListConversionException);
            EXPECT_EQ(numbered_lines(),
                      (std::vector<std::string>{"ERR_12526: Failed to convert VALUE [" +
                                                std::string(c.text) + "] into a bool"}));
        }
    }
}

// Edits change the tree and the formatted text, but get_input_string keeps returning the
// constructor's text. set_value with a string parses it, so "(c d)" becomes a nested list.
// Appending "" adds an empty value, which formats as two spaces: "( y  x   )" holds three
// elements.
TEST_F(NestedListTest, EditingAListKeepsTheInputText) {
    NestedList list("(a b)", false);
    list.append_value(std::string("x"));
    EXPECT_EQ(list.format_as_string(), "( a  b  x )");
    EXPECT_EQ(list.get_input_string(), "(a b)");
    list.set_value(0, std::string("(c d)"));
    EXPECT_EQ(list.format_as_string(), "(( c  d ) b  x )");
    list.append_value(new NestedList("(e)", false));
    list.set_value(1, new NestedList("y", false));
    EXPECT_EQ(shape(list), "[[c,d],y,x,[e]]");
    list.remove_element(0);
    EXPECT_EQ(shape(list), "[y,x,[e]]");
    list.remove_element(2);
    EXPECT_EQ(shape(list), "[y,x]");
    list.append_value(std::string(""));
    EXPECT_EQ(list.format_as_string(), "( y  x   )");
    EXPECT_EQ(list.list_size(), 3);
}

// On a value node, append, set and remove all throw ValueNotListException and all log the same
// text. set at index 1 of a one-element list does not append; it throws, as does removing from an
// empty list. Afterwards both nodes are unchanged.
TEST_F(NestedListTest, EditingFailuresLeaveTheNodeAsItWas) {
    NestedList value("abc", false);
    NestedList list("(a)", false);
    NestedList empty("()", false);
    numbered_lines();
    const std::string append_text =
        "ERR_12522: An attempt has been made to appendto a NestedList that contains a value "
        "rather than a list";
    EXPECT_THROW(value.append_value(std::string("x")), PLUV::ValueNotListException);
    EXPECT_THROW(value.set_value(0, std::string("x")), PLUV::ValueNotListException);
    EXPECT_THROW(value.remove_element(0), PLUV::ValueNotListException);
    EXPECT_EQ(numbered_lines(), (std::vector<std::string>{append_text, append_text, append_text}));
    EXPECT_THROW(list.set_value(1, std::string("x")), PLUV::SetInvalidPositionException);
    EXPECT_THROW(empty.remove_element(0), PLUV::SetInvalidPositionException);
    EXPECT_EQ(numbered_lines(),
              (std::vector<std::string>{
                  "ERR_12527: An attempt has been made to set a value at an invalid position of "
                  "a NestedList",
                  "ERR_12527: An attempt has been made to remove an element at an invalid "
                  "position of a NestedList"}));
    EXPECT_EQ(shape(list), "[a]");
    EXPECT_EQ(value.get_string_value(), "abc");
}

// The exceptions can be caught as ONX::Exception. get_text starts with the exception's class name.
TEST_F(NestedListTest, ExceptionsCarryTheirTexts) {
    NestedList value("abc", false);
    try {
        value.list_size();
        FAIL();
    } catch (const ONX::Exception& e) {
        EXPECT_STREQ(e.get_text(),
                     "ValueNotListException: The NestedList contains a VALUE but is being read as "
                     "a LIST.");
    }
}

}  // namespace
