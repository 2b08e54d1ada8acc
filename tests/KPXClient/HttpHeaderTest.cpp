/*
 * Runs the KPXSession HTTP header parser over a table of raw inputs and checks what it records in
 * an HttpHeader: the kind, the first line, the fields, the stored header length, and the
 * HTTPParseFailed text for bad input. Separate tests check three more things: parsing writes NULs
 * into the caller's buffer, reset() clears everything but the status line, and the TextUtil
 * helpers tokenize, trim, leading_integer and leading_length behave as shown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/KPXClient/HTTPParseFailed.h"
#include "src/KPXClient/KPXSession.h"
#include "src/KPXClient/TextUtil.h"

namespace {

using PLUV::HttpHeader;
using PLUV::KPXSession;

// One row of the parser table; the error, kind, first and fields members matter only for the
// outcome the row expects.
struct Case {
    const char* name;
    std::string data;
    // Expected failure text, or empty for success.
    const char* error;
    // HttpHeader::REQUEST or RESPONSE on success; failure rows put 0 here and expect the header's
    // kind to be NONE.
    int kind;
    // Three pieces for a request line, two for a status line, where the code is written as its
    // decimal text.
    std::vector<std::string> first;  // method uri version, or code reason
    std::map<std::string, std::string> fields;
    // Bytes through the CRLF of the empty line, e.g. 15 + 2 + 2 = 19 for "HTTP/1.1 200
    // OK\r\n\r\n"; an incomplete header counts only its complete lines (16 + 6 = 22), and a header
    // that begins with its empty line counts 2.
    std::uint32_t header_length;
};

// The info texts that HTTPParseFailed carries, compared whole with get_info().
const char kMissing[] = "Invalid HTTP header: Request/response missing from first line";
const char kNoData[] = "Invalid HTTP header: No data";
const char kIncomplete[] = "Invalid HTTP header: Incomplete header";

// The request row takes its length from post, so the body after the empty line is shown not to be
// counted.
std::vector<Case> cases() {
    const std::string post = "POST /QDTSOAPService HTTP/1.1\r\nContent-Length: 12\r\n\r\n";
    return {
        {"request",
         post + "body",
         "",
         HttpHeader::REQUEST,
         {"POST", "/QDTSOAPService", "HTTP/1.1"},
         {{"Content-Length", "12"}},
         static_cast<std::uint32_t>(post.size())},
        {"status ok", "HTTP/1.1 200 OK\r\n\r\n", "", HttpHeader::RESPONSE, {"200", "OK"}, {}, 19},
        {"status with blanks in the reason",
         "HTTP/1.1 500 Internal Server Error\r\n\r\n",
         "",
         HttpHeader::RESPONSE,
         {"500", "Internal Server Error"},
         {},
         38},
        {"status code not a number",
         "HTTP/1.1 abc Odd\r\n\r\n",
         "",
         HttpHeader::RESPONSE,
         {"0", "Odd"},
         {},
         20},
        {"two blanks between method and uri",
         "GET  /x HTTP/1.1\r\n\r\n",
         "",
         HttpHeader::REQUEST,
         {"GET", "/x", "HTTP/1.1"},
         {},
         20},
        {"value trimmed of blanks, tabs kept",
         "GET / HTTP/1.1\r\nContent-Length:   42  \r\nX:\tv\t\r\n\r\n",
         "",
         HttpHeader::REQUEST,
         {"GET", "/", "HTTP/1.1"},
         {{"Content-Length", "42"}, {"X", "\tv\t"}},
         49},
        {"later value wins, names keep their case",
         "GET / HTTP/1.1\r\nA: 1\r\nA: 2\r\ncontent-length: 3\r\n\r\n",
         "",
         HttpHeader::REQUEST,
         {"GET", "/", "HTTP/1.1"},
         {{"A", "2"}, {"content-length", "3"}},
         49},
        {"line without colon ignored, empty name kept",
         "GET / HTTP/1.1\r\nnocolon\r\n: v\r\n\r\n",
         "",
         HttpHeader::REQUEST,
         {"GET", "/", "HTTP/1.1"},
         {{"", "v"}},
         32},
        {"four tokens", "GET / HTTP/1.1 extra\r\n\r\n", kMissing, 0, {}, {}, 24},
        {"two tokens", "GET /\r\n\r\n", kMissing, 0, {}, {}, 9},
        {"status line of two tokens", "HTTP/1.1 200\r\n\r\n", kMissing, 0, {}, {}, 16},
        {"begins with its empty line", "\r\nGET / HTTP/1.1\r\n\r\n", kMissing, 0, {}, {}, 2},
        {"LF only", "GET / HTTP/1.1\nA: b\n\n", kNoData, 0, {}, {}, 0},
        {"length 0", "", kNoData, 0, {}, {}, 0},
        {"length 1", "\r", kNoData, 0, {}, {}, 0},
        {"empty line not yet arrived",
         "GET / HTTP/1.1\r\nA: b\r\nHost: x",
         kIncomplete,
         0,
         {},
         {},
         22},
    };
}

TEST(HttpHeaderTest, ParsesTheHeaderTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<char> data(c.data.begin(), c.data.end());
        // The NUL lies after the counted bytes, since the parser is passed c.data.size(), not
        // data.size().
        data.push_back('\0');
        HttpHeader header;
        header.reset();
        std::string error;
        try {
            KPXSession::parse_http_header(data.data(), static_cast<std::uint32_t>(c.data.size()),
                                          header);
        } catch (const PLUV::HTTPParseFailed& e) {
            error = e.get_info();
            // Every parse failure in the table reports status 400 and the same text prefix, and
            // only get_info() tells them apart.
            EXPECT_EQ(e.get_status(), 400);
            EXPECT_STREQ(e.get_text(), "HTTPParseFailed: ");
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(header.header_length, c.header_length) << "stored also after a failure";
        if (!error.empty()) {
            // reset() at the start leaves kind NONE, and a failure does not change it.
            EXPECT_EQ(header.kind, HttpHeader::NONE);
            continue;
        }
        EXPECT_EQ(header.kind, c.kind);
        if (c.kind == HttpHeader::REQUEST) {
            EXPECT_EQ(header.request_line.method, c.first[0]);
            EXPECT_EQ(header.request_line.uri, c.first[1]);
            EXPECT_EQ(header.request_line.version, c.first[2]);
        } else {
            // Compared as text, so a status code that is not a number reads as 0, like
            // leading_integer("abc").
            EXPECT_EQ(std::to_string(header.status_line.code), c.first[0]);
            EXPECT_EQ(header.status_line.reason, c.first[1]);
        }
        // A repeated name keeps its later value, names keep their case, lines without a colon are
        // dropped, and an empty name is kept.
        EXPECT_EQ(header.fields.to_map(), c.fields);
    }
}

TEST(HttpHeaderTest, LineEndsBecomeNulInTheCallersData) {
    std::string text = "POST /a HTTP/1.1\r\nA: b\r\n\r\nbody\r\n";
    HttpHeader header;
    KPXSession::parse_http_header(&text[0], static_cast<std::uint32_t>(text.size()), header);
    // Each CR that ends a header line, the empty line's included, becomes a NUL (18 + 6 + 2 = 26
    // bytes), while the body's CRLF is left as it was.
    EXPECT_EQ(text, std::string("POST /a HTTP/1.1\0\nA: b\0\n\0\nbody\r\n", 32));
}

TEST(HttpHeaderTest, ResetKeepsTheStatusLine) {
    std::string text = "HTTP/1.1 404 Not Found\r\nA: b\r\n\r\n";
    HttpHeader header;
    KPXSession::parse_http_header(&text[0], static_cast<std::uint32_t>(text.size()), header);
    header.close = true;
    header.content_length = 5;
    // reset() clears fields, kind, header_length, close and content_length but leaves status_line
    // with its code and reason.
    header.reset();
    EXPECT_TRUE(header.fields.empty());
    EXPECT_EQ(header.kind, HttpHeader::NONE);
    EXPECT_EQ(header.header_length, 0u);
    EXPECT_FALSE(header.close);
    EXPECT_EQ(header.content_length, 0);
    EXPECT_EQ(header.status_line.code, 404);
    EXPECT_EQ(header.status_line.reason, "Not Found");
}

TEST(HttpHeaderTest, TextHelpers) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } tokens[] = {{"", {}}, {"   ", {}}, {" a  b ", {"a", "b"}}, {"abc", {"abc"}}};
    for (const auto& t : tokens) {
        std::vector<std::string> out;
        // Splitting on blanks gives no empty pieces, so a text of blanks alone yields nothing.
        PLUV::tokenize(t.text, " ", out);
        EXPECT_EQ(out, t.pieces) << t.text;
    }
    const struct {
        std::string in;
        std::string out;
    } trims[] = {{"  x y  ", "x y"}, {"   ", ""}, {"\tx\t", "\tx\t"}, {"", ""}};
    for (const auto& t : trims) {
        std::string s = t.in;
        PLUV::trim(s);
        EXPECT_EQ(s, t.out) << t.in;
    }
    const struct {
        std::string text;
        std::int32_t value;
    } numbers[] = {{"42", 42}, {"  42abc", 42}, {"abc", 0}, {"-3", -3}, {"+7", 7}, {"", 0}};
    for (const auto& n : numbers) {
        EXPECT_EQ(PLUV::leading_integer(n.text), n.value) << n.text;
    }
    // Lengths are never wrapped: anything above the limit, however many
    // digits, or below 0 reads as limit + 1.
    const struct {
        std::string text;
        std::uint64_t value;
    } lengths[] = {{"42", 42},
                   {" 100x", 100},
                   {"abc", 0},
                   {"-0", 0},
                   {"101", 101},
                   {"-1", 101},
                   {"4294967296000", 101},
                   {"99999999999999999999999", 101},
                   {"4294967297", 101},
                   {"+100", 100}};
    for (const auto& n : lengths) {
        // With limit 100, "4294967297" still reads 101 and does not wrap to 1, and "-0" reads 0
        // because it is not below zero.
        EXPECT_EQ(PLUV::leading_length(n.text, 100), n.value) << n.text;
    }
}

}  // namespace
