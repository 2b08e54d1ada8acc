/*
 * Checks three small pieces of zok. LogMsg is a bounded text buffer that stream operators append
 * to, and it keeps at most 1999 characters. The zok error classes are checked for the exact text
 * each one produces. zok::Downcast is checked to pass values that fit the target type and to throw
 * CriticalError when they do not. Error texts are read through ErrorText from LibraryDirectory.h.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/zok/CodingError.h"
#include "framework/zok/CriticalError.h"
#include "framework/zok/Downcast.h"
#include "framework/zok/DynamicLibLoader.h"
#include "framework/zok/LogMsg.h"
#include "tests/framework/zok/LibraryDirectory.h"

namespace {

using zok::LogMsg;
using zoktest::ErrorText;

// Signed and unsigned 16- and 32-bit integers append in decimal. A 64-bit unsigned value appends
// in lower-case hexadecimal with no prefix: 4096 gives "1000" and 255 gives "ff". In the mixed
// case, 10 gives "a", so the result is "a1ba".
TEST(LogMsgTest, AppendsTextAndNumbers) {
    struct Case {
        std::function<void(LogMsg&)> append;
        const char* expected;
    };
    const Case cases[] = {
        {[](LogMsg& m) { m << static_cast<const char*>(nullptr); }, "<null msg>"},
        {[](LogMsg& m) { m << std::uint32_t{4294967295u}; }, "4294967295"},
        {[](LogMsg& m) { m << std::int32_t{-5}; }, "-5"},
        {[](LogMsg& m) { m << std::int32_t{INT32_MIN}; }, "-2147483648"},
        {[](LogMsg& m) { m << std::uint16_t{65535}; }, "65535"},
        {[](LogMsg& m) { m << std::int16_t{-32768}; }, "-32768"},
        {[](LogMsg& m) { m << std::uint64_t{0}; }, "0"},
        {[](LogMsg& m) { m << std::uint64_t{4096}; }, "1000"},
        {[](LogMsg& m) { m << std::uint64_t{255}; }, "ff"},
        {[](LogMsg& m) { m << UINT64_MAX; }, "ffffffffffffffff"},
        {[](LogMsg& m) { m << "a" << std::int32_t{1} << "b" << std::uint64_t{10}; }, "a1ba"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty message so its text is checked alone.
        LogMsg message("");
        c.append(message);
        EXPECT_STREQ(c.expected, message.Text());
        // Length must follow the text exactly, with no hidden terminator or padding counted.
        EXPECT_EQ(std::string(c.expected).size(), message.Length());
    }
    // A null pointer passed to the constructor gives the same placeholder as appending a null
    // pointer.
    EXPECT_STREQ("<null msg>", LogMsg(nullptr).Text());
}

TEST(LogMsgTest, KeepsAtMostCapacityLessOneCharacters) {
    const std::string long_text(2500, 'x');
    // 2500 characters come in, and only the first 1999 are kept.
    LogMsg message(long_text.c_str());
    EXPECT_EQ(std::string(1999, 'x'), message.Text());
    EXPECT_EQ(1999u, message.Length());

    // Once the buffer is full, later appends of text, decimal and hexadecimal numbers are all
    // dropped without an error.
    message << "more" << std::int32_t{7} << std::uint64_t{0xabc};
    EXPECT_EQ(std::string(1999, 'x'), message.Text());

    // Digits that do not fit are cut like text, never written past the end.
    LogMsg near_full(std::string(1996, 'y').c_str());
    // 1996 characters leave room for 3 more, so only "123" of "123456" fits, bringing the total to
    // 1999.
    near_full << std::uint32_t{123456};
    EXPECT_EQ(std::string(1996, 'y') + "123", near_full.Text());
}

TEST(LogMsgTest, LineEndIsNotPartOfTheText) {
    LogMsg message("abc");
    // The second call must not add a second newline, and Length stays 3.
    EXPECT_STREQ("abc\n", message.TextWithLineEnd());
    EXPECT_STREQ("abc\n", message.TextWithLineEnd());
    EXPECT_EQ(3u, message.Length());
    // The newline is not part of the text, so "def" follows "abc" directly.
    message << "def";
    EXPECT_STREQ("abcdef", message.Text());

    // A copy takes the text without the line end.
    message.TextWithLineEnd();
    LogMsg copy(message);
    EXPECT_STREQ("abcdef", copy.Text());
    LogMsg assigned("zzz");
    assigned = message;
    EXPECT_STREQ("abcdef", assigned.Text());
    EXPECT_STREQ("abcdef", message.Text());

    LogMsg room_for_one(std::string(1998, 'x').c_str());
    // At 1998 characters the newline still fits as character 1999.
    EXPECT_EQ(std::string(1998, 'x') + "\n", room_for_one.TextWithLineEnd());
    LogMsg full(std::string(1999, 'x').c_str());
    // At 1999 characters there is no room left, so the text comes back without the newline.
    EXPECT_EQ(std::string(1999, 'x'), full.TextWithLineEnd());
}

// Every text starts with "ERROR: ". CodingError adds "Coding Error: <place>. <what>", and
// CriticalError adds "Critical: ". The two DynamicLibLoader errors end with the numeric code they
// were given.
TEST(ErrorTest, TextsOfTheErrorClasses) {
    struct Case {
        std::function<void()> raise;
        const char* expected;
    };
    const Case cases[] = {
        {[] { throw zok::Error("boom"); }, "ERROR: boom"},
        {[] { throw zok::Error("File.cpp", 42); },
         "ERROR: Error thrown from file File.cpp line number 42"},
        {[] { throw zok::CodingError("Place", "what went wrong"); },
         "ERROR: Coding Error: Place. what went wrong"},
        {[] { throw zok::CriticalError("bad"); }, "ERROR: Critical: bad"},
        {[] { throw zok::DynamicLibLoader::FailedToLoad("/x/libA.so", ENOENT); },
         "ERROR: Failed to load the library: /x/libA.so error code 2"},
        {[] { throw zok::DynamicLibLoader::FailedToFindFunction("Entry", -1); },
         "ERROR: Failed to find the function: Entry error code -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ErrorText(c.raise));
    }
}

// Downcast takes a 64-bit unsigned value, returns it unchanged when it fits, and otherwise throws
// CriticalError. The error text names the source type, the target type and the caller's info
// string.
TEST(DowncastTest, PassesValuesInRangeAndThrowsOnWraparound) {
    EXPECT_EQ(2147483647, zok::Downcast<int>(2147483647u, "i"));
    EXPECT_EQ(0, zok::Downcast<int>(0, "i"));
    EXPECT_EQ(4294967295u, zok::Downcast<unsigned int>(4294967295u, "u"));

    // 2147483648 is one more than the largest int, so it is the first value that wraps.
    EXPECT_EQ(
        "ERROR: Critical: Downcast caused variable wraparound casting from unsigned __int64 to "
        "int info: <no info>",
        ErrorText([] { zok::Downcast<int>(2147483648u, "<no info>"); }));
    // 4294967296 is one more than the largest unsigned int.
    EXPECT_EQ(
        "ERROR: Critical: Downcast caused variable wraparound casting from unsigned __int64 to "
        "unsigned int info: here",
        ErrorText([] { zok::Downcast<unsigned int>(4294967296u, "here"); }));
    // The largest 64-bit value would come back from int as -1: still a wrap.
    EXPECT_THROW(zok::Downcast<int>(UINT64_MAX, "i"), zok::CriticalError);
    // Truncating to unsigned int gives 4294967295, which differs from the 64-bit input, so this
    // throws as well.
    EXPECT_THROW(zok::Downcast<unsigned int>(UINT64_MAX, "u"), zok::CriticalError);
}

}  // namespace
