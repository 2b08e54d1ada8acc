/*
 * Tests how ConfigItem turns its text into integer, double, bool and list values, the exact error
 * line logged when a conversion fails, and how ConfigItemList stores, looks up and copies items.
 * Each case table pairs a text with whether it converts and, if it does, the expected value. A
 * failure must throw ConfigItemConversionException and log one line naming the item and its value.
 * new_lines from the log fixture is called before each conversion, so only the lines that
 * conversion logs are compared.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/ConfigItem.h"
#include "components/ConfigItemExceptions.h"
#include "components/ConfigItemList.h"
#include "components/NestedList.h"
#include "framework/SmartPointer.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::ConfigItem;
using PLUV::ConfigItemList;

class ConfigItemTest : public logtest::LogFixture {};

TEST_F(ConfigItemTest, IntegerTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // An empty text reads as 0. The largest unsigned 64-bit value, 18446744073709551615, is
    // accepted and comes back as -1 in the signed result, while one more is refused. Signs and
    // surrounding blanks are refused too.
    const Case cases[] = {
        {"10051", true, 10051},
        {"010", true, 8},
        {"", true, 0},
        {"0", true, 0},
        {"18446744073709551615", true, -1},
        // Octal stays octal, but a digit that is not octal is refused, never
        // read as the number before it.
        {"08", false, 0},
        {"09", false, 0},
        {"0129", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"abc", false, 0},
        {"18446744073709551616", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigItem item("port", c.text);
        new_lines();
        if (c.ok) {
            EXPECT_EQ(item.get_integer_value(), c.value);
            // A successful conversion logs nothing.
            EXPECT_TRUE(new_lines().empty());
        } else {
            EXPECT_THROW(item.get_integer_value(), PLUV::ConfigItemConversionException);
            EXPECT_EQ(new_lines(),
                      (std::vector<std::string>{
                          "ERR_12517: Failed to convert to integer, ITEM: port VALUE: " +
                          std::string(c.text)}));
            // A failed conversion leaves the item's text readable unchanged.
            EXPECT_EQ(item.get_string_value(), c.text);
        }
    }
}

TEST_F(ConfigItemTest, DoubleTexts) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Digits with at most one point are accepted, and either side of the point may be empty, so
    // "." and "" read as 0.0; signs, exponents and words such as nan are refused.
    const Case cases[] = {{"2.5", true, 2.5}, {"1.", true, 1.0}, {".5", true, 0.5},
                          {".", true, 0.0},   {"", true, 0.0},   {"1.2.3", false, 0},
                          {"-2", false, 0},   {"1e3", false, 0}, {"nan", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigItem item("rate", c.text);
        new_lines();
        if (c.ok) {
            EXPECT_EQ(item.get_double_value(), c.value);
        } else {
            EXPECT_THROW(item.get_double_value(), PLUV::ConfigItemConversionException);
            EXPECT_EQ(new_lines(),
                      (std::vector<std::string>{
                          "ERR_12518: Failed to convert to double, ITEM: rate VALUE: " +
                          std::string(c.text)}));
        }
    }
    // Four hundred nines is beyond the largest double, and the conversion throws instead of
    // returning a value.
    ConfigItem huge("rate", std::string(400, '9'));
    EXPECT_THROW(huge.get_double_value(), PLUV::ConfigItemConversionException);
}

TEST_F(ConfigItemTest, BoolTexts) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // Case does not matter for the words, as True and FALSE show; on, a leading blank and the
    // empty text are refused.
    const Case cases[] = {{"yes", true, true},  {"True", true, true},   {"1", true, true},
                          {"no", true, false},  {"FALSE", true, false}, {"0", true, false},
                          {"on", false, false}, {" yes", false, false}, {"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigItem item("flag", c.text);
        new_lines();
        if (c.ok) {
            EXPECT_EQ(item.get_bool_value(), c.value);
        } else {
            EXPECT_THROW(item.get_bool_value(), PLUV::ConfigItemConversionException);
            EXPECT_EQ(new_lines(), (std::vector<std::string>{
                                       "ERR_12526: Failed to convert to bool, ITEM: flag VALUE: " +
                                       std::string(c.text)}));
        }
    }
}

TEST_F(ConfigItemTest, SecretValuesAreMaskedInConversionErrors) {
    // A value under this name is replaced by eight asterisks in the error line, and the raw text
    // must appear nowhere in the log.
    ConfigItem item("kpxclient.ftp.Password", "hunter2x");
    EXPECT_THROW(item.get_integer_value(), PLUV::ConfigItemConversionException);
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{"ERR_12517: Failed to convert to integer, ITEM: "
                                        "kpxclient.ftp.Password VALUE: ********"}));
    EXPECT_EQ(log_text().find("hunter2x"), std::string::npos);
}

TEST_F(ConfigItemTest, ListsFromItems) {
    // The outer list has three elements: a, b and the nested list (c d).
    ConfigItem list_item("users", "(a b (c d))");
    std::unique_ptr<PLUV::NestedList> list(list_item.get_list());
    EXPECT_TRUE(list->is_valid());
    EXPECT_EQ(list->list_size(), 3);
    // Words without surrounding parentheses do not form a valid list, yet get_list still returns
    // an object, which the unique_ptr frees.
    ConfigItem words("users", "a b");
    std::unique_ptr<PLUV::NestedList> bad(words.get_list());
    EXPECT_FALSE(bad->is_valid());
}

TEST_F(ConfigItemTest, ItemListAddsUniqueNamesInOrder) {
    ONX::SmartPointer<ConfigItemList> list(new ConfigItemList);
    // Names are case-sensitive: a second a is refused with a warning and the first value is kept,
    // while A is a new item.
    EXPECT_TRUE(list->add("a", "1"));
    EXPECT_FALSE(list->add("a", "2"));
    EXPECT_TRUE(list->add("A", "3"));
    EXPECT_EQ(list->get_string_value("a"), "1");
    EXPECT_EQ(list->get_integer_value("A"), 3);
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{"WRN_12208: Ignoring duplicate config item: a"}));
    std::vector<std::string> names;
    // items yields the items in the order their names were added.
    for (const ConfigItem& item : list->items()) {
        names.push_back(item.get_name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "A"}));
}

TEST_F(ConfigItemTest, ItemListMissingNames) {
    ConfigItemList list;
    list.add("Port", "1");
    // Checking whether a missing name is present logs nothing; only the getters below log and
    // throw.
    EXPECT_FALSE(list.check_item_presence("port"));
    EXPECT_TRUE(new_lines().empty());
    EXPECT_THROW(list.get_string_value("port"), PLUV::ConfigItemListMissingItemException);
    EXPECT_THROW(list.get_integer_value("port"), PLUV::ConfigItemListMissingItemException);
    EXPECT_THROW(list.get_double_value("port"), PLUV::ConfigItemListMissingItemException);
    EXPECT_THROW(list.get_bool_value("port"), PLUV::ConfigItemListMissingItemException);
    // The delete frees a list should get_list return one instead of throwing.
    EXPECT_THROW(delete list.get_list("port"), PLUV::ConfigItemListMissingItemException);
    const std::string missing = "ERR_12519: Failed to find config item: port";
    // Each of the five getters logs the same missing-item line once.
    EXPECT_EQ(new_lines(), std::vector<std::string>(5, missing));
    list.add("bad", "x");
    // A present item that fails to convert throws the conversion exception, not the missing-item
    // one.
    EXPECT_THROW(list.get_bool_value("bad"), PLUV::ConfigItemConversionException);
    try {
        list.get_string_value("nothing");
    } catch (const ONX::Exception& e) {
        EXPECT_STREQ(e.get_text(),
                     "ConfigItemListMissingItemException: Failed to find config item in item "
                     "list.");
    }
    // clear removes every item, so even the exact name Port is no longer found.
    list.clear();
    EXPECT_FALSE(list.check_item_presence("Port"));
}

TEST_F(ConfigItemTest, ACopiedListIsIndependent) {
    ONX::SmartPointer<ConfigItemList> source(new ConfigItemList);
    source->add("a", "1");
    // The copy constructor gives a separate list. Adding to the copy leaves the source unchanged,
    // and the copy still reads a after the source is released.
    ONX::SmartPointer<ConfigItemList> copy(new ConfigItemList(*source));
    copy->add("b", "2");
    EXPECT_TRUE(copy->check_item_presence("a"));
    EXPECT_FALSE(source->check_item_presence("b"));
    source = nullptr;
    EXPECT_EQ(copy->get_string_value("a"), "1");
}

}  // namespace
