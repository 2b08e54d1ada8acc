/*
 * Checks the text dump of a byte buffer. Each line is an eight-digit hex offset, a colon, two
 * blanks, up to 16 bytes as "XX ", padding, two blanks, the bytes as text with dots for
 * unprintable ones, and a newline, so a full line is 78 characters. It also covers the header
 * added when the dump is streamed and the order of the constructor's checks.
 */
#include "framework/Hexdump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/NullPointerException.h"

namespace {

using ONX::Hexdump;

std::string text(const Hexdump& d) {
    // data() is read as a NUL-terminated string; the sizes below confirm nothing is cut.
    return reinterpret_cast<const char*>(d.data());
}

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

TEST(HexdumpTest, Layouts) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string dump;
    };
    // Seventeen NULs fill one line and spill one byte onto a second, each shown as a dot.
    const std::string zeros(17, '\0');
    // A short line pads three blanks per missing byte, e.g. one byte: 15 × 3 = 45; only 0x20 to
    // 0x7E show as themselves.
    const Case cases[] = {
        {"one byte", "A", "00000000:  41 " + blanks(45) + "  A\n"},
        {"a full line", "0123456789abcdef",
         "00000000:  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   0123456789abcdef\n"},
        {"a byte past a full line", zeros,
         "00000000:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................\n"
         "00000010:  00 " +
             blanks(45) + "  .\n"},
        {"quick fox", "The quick brown fox\n",
         "00000000:  54 68 65 20 71 75 69 63 6B 20 62 72 6F 77 6E 20   The quick brown \n"
         "00000010:  66 6F 78 0A " +
             blanks(36) + "  fox.\n"},
        {"printable edges", "\x1F\x20\x7E\x7F\x80",
         "00000000:  1F 20 7E 7F 80 " + blanks(33) + "  . ~..\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Hexdump d(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text(d), c.dump);
        EXPECT_EQ(d.length(), c.bytes.size()) << "the byte count, not the text length";
    }
    // One byte gives 11 + 3 + 45 + 2 + 1 + 1 = 63; seventeen give 78 + 63 = 141.
    EXPECT_EQ(text(Hexdump("A", 1)).size(), 63u);
    EXPECT_EQ(text(Hexdump(zeros.data(), 17)).size(), 141u);
    EXPECT_EQ(text(Hexdump("The quick brown fox\n", 20)).size(), 144u);
}

// Offsets past 4 GiB keep their low eight digits: a dump of that size is
// not practical, so the offset column is checked through a long dump's
// last line instead.
TEST(HexdumpTest, OffsetsOfLongDumps) {
    // 0x10010 bytes make 0x1001 full lines, the last at offset 00010000.
    const std::string bytes(0x10010, 'z');
    const std::string t = text(Hexdump(bytes.data(), bytes.size()));
    const std::string last = "00010000:  " + std::string("7A ") +
                             "7A 7A 7A 7A 7A 7A 7A 7A 7A 7A "
                             "7A 7A 7A 7A 7A   zzzzzzzzzzzzzzzz\n";
    ASSERT_GE(t.size(), last.size());
    EXPECT_EQ(t.substr(t.size() - last.size()), last);
    EXPECT_EQ(t.size(), 0x1001u * 78);
}

TEST(HexdumpTest, StreamedIntoARecord) {
    std::ostringstream out;
    out << "TCP READ: " << Hexdump("A", 1) << "next";
    EXPECT_EQ(out.str(),
              "TCP READ: HEXDUMP of 1 bytes : \n\n00000000:  41 " + blanks(45) + "  A\n\n\nnext");
}

TEST(HexdumpTest, RefusesEmptyAndNull) {
    EXPECT_THROW(Hexdump("x", 0), ONX::ZeroLengthBufferException);
    // The count is checked first, so a null pointer with zero length reports the zero length.
    EXPECT_THROW(Hexdump(nullptr, 0), ONX::ZeroLengthBufferException) << "the count comes first";
    EXPECT_THROW(Hexdump(nullptr, 1), ONX::NullPointerException);
    try {
        Hexdump(nullptr, 0);
    } catch (const ONX::Exception& e) {
        EXPECT_STREQ(e.get_text(), "ZeroLengthBufferException in Hexdump object");
    }
}

}  // namespace
