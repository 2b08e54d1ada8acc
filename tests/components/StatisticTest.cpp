/*
 * Unit tests for Statistic and StatisticArray. Statistic tests cover default fields, value text
 * for integer, double and string statistics, timestamps, equality and ordering, update_from, and
 * splitting names at dots. StatisticArray tests cover dropping statistics of another category,
 * growth of capacity in steps of 50 with insertion order kept, the fallback component name, and
 * the local time text.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "components/Statistic.h"
#include "components/StatisticArray.h"
#include "framework/SmartPointer.h"
#include "platform/Clock.h"

namespace {

using PLUV::Statistic;
using PLUV::StatisticArray;

TEST(StatisticTest, DefaultAndFormattedValues) {
    Statistic blank;
    EXPECT_EQ(blank.get_name(), "UNINITIALISED");
    EXPECT_EQ(blank.get_category(), -1);
    EXPECT_EQ(blank.get_value(), "");
    EXPECT_EQ(blank.get_time_stamp(), 0);

    struct Case {
        Statistic* statistic;
        const char* value;
    };
    ONX::SmartPointer<Statistic> negative(new Statistic("N", 1, "C", std::int64_t{-5}));
    ONX::SmartPointer<Statistic> half(new Statistic("H", 1, "C", 2.5));
    ONX::SmartPointer<Statistic> text(new Statistic("T", 1, "C", "up"));
    ONX::SmartPointer<Statistic> low(
        new Statistic("L", 1, "C", std::numeric_limits<std::int64_t>::min()));
    const Case cases[] = {
        {negative, "-5"}, {half, "2.500000"}, {text, "up"}, {low, "-9223372036854775808"}};
    // Timestamps are in whole seconds of wall-clock time. The statistics were created before now
    // was read, so a stamp may be one second lower if a second boundary fell between the two.
    const std::int64_t now = platform::Clock::wall_us() / 1000000;
    for (const Case& c : cases) {
        EXPECT_EQ(c.statistic->get_value(), c.value);
        EXPECT_GE(c.statistic->get_time_stamp(), now - 1);
    }
    ONX::SmartPointer<Statistic> rate(
        new Statistic("JOB_RATE_NOW", 1, "KPXClient", std::int64_t{12}));
    // to_string writes component, colon, name, equals sign, then the value text.
    EXPECT_EQ(rate->to_string(), "KPXClient:JOB_RATE_NOW=12");
}

TEST(StatisticTest, HugeDoublesAreFormattedWhole) {
    for (double value : {1e125, 1e200, -1.7976931348623157e308}) {
        // Doubles are formatted with "%f" and never truncated. 1e125 alone gives more than 126
        // characters.
        Statistic s("D", 1, "C", value);
        char expected[400];
        snprintf(expected, sizeof expected, "%f", value);
        EXPECT_EQ(s.get_value(), expected);
        EXPECT_GT(s.get_value().size(), 126u);
    }
}

// Equality looks only at name and component: a and b differ in category and value yet compare
// equal. Ordering follows component then name, so "Comp" sorts before "Other" and "X" before "Y".
// update_from copies the value only from an equal statistic and returns false otherwise.
TEST(StatisticTest, EqualityOrderAndUpdate) {
    Statistic a("X", 1, "Comp", std::int64_t{1});
    Statistic b("X", 2, "Comp", std::int64_t{2});
    Statistic other("X", 1, "Other", std::int64_t{3});
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != other);
    EXPECT_TRUE(a < other);
    EXPECT_TRUE(other > a);
    Statistic y("Y", 1, "Comp", std::int64_t{0});
    EXPECT_TRUE(a < y);
    EXPECT_FALSE(a > y);

    EXPECT_TRUE(a.update_from(b));
    EXPECT_EQ(a.get_value(), "2");
    EXPECT_FALSE(a.update_from(other));
    EXPECT_EQ(a.get_value(), "2");
}

TEST(StatisticTest, NameParts) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a.b.c", {"a", "b", "c"}}, {"a..b", {"a", "", "b"}}, {"abc", {"abc"}}, {"a.", {"a"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Statistic s(c.name, 1, "C", std::int64_t{0});
        std::vector<std::string> parts;
        std::uint32_t at = 0;
        std::string part;
        // get_name_part returns the offset where the next part starts, or 0xFFFFFFFF once the name
        // is used up. The final empty part is pushed only while fewer parts than expected were
        // collected, so "a." yields just "a".
        while (at != 0xFFFFFFFFu) {
            at = s.get_name_part(at, part);
            if (at != 0xFFFFFFFFu || !part.empty() || parts.size() < c.parts.size()) {
                parts.push_back(part);
            }
        }
        EXPECT_EQ(parts, c.parts);
    }
    Statistic s("a.b", 1, "C", std::int64_t{0});
    std::string part = "x";
    // An offset past the end of the name returns the end marker and clears the output part.
    EXPECT_EQ(s.get_name_part(10, part), 0xFFFFFFFFu);
    EXPECT_EQ(part, "");
}

TEST(StatisticTest, ArraysKeepOnlyTheirCategory) {
    // Constructor arguments are category, component name and initial capacity. Adds with a
    // different category are dropped without error, so the three category-1 adds leave the count
    // at 0.
    ONX::SmartPointer<StatisticArray> array(new StatisticArray(2, "KPXClient", 50));
    array->add_integer_statistic("JOB_RATE_NOW", 1, 5);
    array->add_double_statistic("D", 1, 5.0);
    array->add_string_statistic("S", 1, "s");
    EXPECT_EQ(array->get_count(), 0u);
    array->add_string_statistic("S", 2, "s");
    ASSERT_EQ(array->get_count(), 1u);
    EXPECT_EQ(array->get_statistic(0)->get_component_name(), "KPXClient");
    EXPECT_EQ(array->get_statistic(0)->get_category(), 2);
    EXPECT_EQ(array->get_statistic(1), nullptr);
}

TEST(StatisticTest, ArraysGrowByFiftyKeepingOrder) {
    struct Case {
        std::uint32_t initial;
        std::uint32_t adds;
        std::uint32_t capacity;
    };
    // Capacity rises by 50 each time it is full. For example, 3 grows through 53 and 103 to 153
    // for 120 adds, and a capacity of 0 with no adds stays 0.
    const Case cases[] = {{50, 50, 50}, {50, 51, 100}, {0, 1, 50}, {0, 0, 0}, {3, 120, 153}};
    for (const Case& c : cases) {
        ONX::SmartPointer<StatisticArray> array(new StatisticArray(1, "C", c.initial));
        for (std::uint32_t i = 0; i < c.adds; ++i) {
            array->add_integer_statistic(("S" + std::to_string(i)).c_str(), 1, i);
        }
        EXPECT_EQ(array->get_count(), c.adds);
        EXPECT_EQ(array->get_capacity(), c.capacity);
        for (std::uint32_t i = 0; i < c.adds; ++i) {
            EXPECT_EQ(array->get_statistic(i)->get_name(), "S" + std::to_string(i));
        }
        if (c.adds > 0) {
            EXPECT_NE(array->get_statistic(c.adds - 1), nullptr);
        }
        EXPECT_EQ(array->get_statistic(c.adds), nullptr);
    }
}

TEST(StatisticTest, UnnamedArraysAreUnknownComponents) {
    // A null name and an empty name both fall back to UNKNOWN_COMPONENT, which also appears in
    // to_string.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        StatisticArray* array = new StatisticArray(1, name, 1);
        ONX::SmartPointer<StatisticArray> hold(array);
        array->add_integer_statistic("N", 1, 1);
        EXPECT_EQ(array->get_component_name(), "UNKNOWN_COMPONENT");
        EXPECT_EQ(array->get_statistic(0)->to_string(), "UNKNOWN_COMPONENT:N=1");
    }
}

TEST(StatisticTest, LocalTimeText) {
    const std::string text = PLUV::statistic_local_time();
    // The text is exactly 14 characters, all decimal digits, with no separators.
    ASSERT_EQ(text.size(), 14u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
