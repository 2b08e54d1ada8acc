/*
 * Checks that ONX::LogStream, the stream LineBuffer::start() hands out, formats insertions exactly
 * as a std::ostringstream using the classic locale and left|dec flags. Each CHAIN entry holds one
 * insertion text twice, once for each stream type, plus its source text for tracing. The first
 * test compares the characters and error state each stream ends with. The second checks that a new
 * start() drops the formatting left by the previous statement.
 */
#include "framework/LogStream.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/LineBuffer.h"

namespace {

enum class Colour { Red, Blue };

std::ostream& operator<<(std::ostream& os, Colour c) {
    return os << (c == Colour::Red ? "red" : "blue");
}

// One chain of insertions, applied to a log statement's stream and to a
// standard stream set up as a statement's stream starts.
struct Chain {
    // Stringified insertion chain, shown by SCOPED_TRACE when a case fails.
    const char* name;
    std::function<void(ONX::LogStream&)> log;
    std::function<void(std::ostream&)> standard;
};

// clang-format off
#define CHAIN(...)                                            \
    Chain{#__VA_ARGS__,                                       \
          [&](ONX::LogStream& os) { os << __VA_ARGS__; },     \
          [&](std::ostream& os) { os << __VA_ARGS__; }}
// clang-format on

TEST(LogStream, InsertionsWriteWhatAStandardStreamWrites) {
    // Null C string, captured by reference in the CHAIN lambdas so both streams get the same
    // pointer and their resulting states can be compared.
    const char* const no_text = nullptr;
    const std::string text = "abc";
    const Chain chains[] = {
        CHAIN("job " << 42 << ' ' << -7L << " of " << 18446744073709551615ULL),
        CHAIN(INT64_MIN << " " << INT_MIN << " " << static_cast<short>(-3) << " "
                        << static_cast<unsigned short>(65535) << " " << 0u),
        CHAIN(static_cast<signed char>('A') << static_cast<unsigned char>(200) << 'z'),
        CHAIN(text << std::string_view("def") << std::string()),
        CHAIN(std::setw(6) << 42 << "|" << std::setw(4) << "ab"
                           << "|" << std::setw(3) << 'c'),
        CHAIN(std::setfill('*') << std::setw(4) << 7 << std::right << std::setw(5) << text),
        CHAIN(std::hex << 255 << " " << std::showbase << 255 << std::dec << " " << 10),
        CHAIN(std::uppercase << std::hex << 3054 << std::noshowbase << std::oct << " " << 8L),
        CHAIN(std::showpos << 5 << " " << -5 << std::noshowpos << " " << 5),
        CHAIN(1.5 << " " << 3.14159265 << " " << std::fixed << 2.0 << " " << 1e300),
        CHAIN(true << false << std::boolalpha << " " << true),
        CHAIN(Colour::Blue << " " << Colour::Red << " " << static_cast<const void*>(nullptr)),
        CHAIN("line" << std::endl
                     << "next" << std::flush),
        CHAIN("before " << no_text << "after " << 12 << 'x'),
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.name);
        ONX::LineBuffer line;
        ONX::LogStream& log = line.start();
        c.log(log);

        std::ostringstream standard;
        standard.imbue(std::locale::classic());
        // With left set, setw pads after the value: setw(6) << 42 gives "42" and four spaces, and
        // setfill('*') << setw(4) << 7 gives "7***", until std::right moves later padding to the
        // front.
        standard.flags(std::ios_base::left | std::ios_base::dec);
        c.standard(standard);

        EXPECT_EQ(std::string(line.data(), line.size()), standard.str());
        // Error bits must match too, so a chain that puts the standard stream into a failed state
        // must do the same to the log stream.
        EXPECT_EQ(log.rdstate(), standard.rdstate());
    }
}

TEST(LogStream, EachStatementStartsPlain) {
    ONX::LineBuffer line;
    // No value follows these manipulators, so hex, a pending width of 8 and showpos stay set on
    // the first statement's stream.
    line.start() << std::hex << std::setw(8) << std::showpos;
    ONX::LogStream& next = line.start();
    EXPECT_TRUE(next.plain());
    next << 255;
    // Any leftover setting would show here: hex would give "ff", showpos "+255", and width 8 would
    // pad the text to eight characters.
    EXPECT_EQ(std::string(line.data(), line.size()), "255");
}

}  // namespace
