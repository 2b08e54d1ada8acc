// The SOAP request base: header parsing, the checks before a job starts and
// the faults they write, with a client core of the test's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/ReplyTextPool.h"
#include "src/KPXClient/TextUtil.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::GenericSOAPMessage;

// A request whose body table reads "Ask" (handler and hostname attributes)
// and whose job only counts its runs; throws from execute when asked.
class AskMessage : public GenericSOAPMessage {
public:
    // The stub core's state must be 6 for a job to start. write decides whether write access is
    // checked.
    AskMessage(httptest::StubCore& core, bool write)
        : GenericSOAPMessage("AskMessage", core, nullptr) {
        m_allowed_states = {6};
        m_write_access_required = write;
    }
    // The body table has one row, so only an "Ask" element is parsed. Its attributes go through
    // parse_ask.
    void parse_body(const pugi::xml_node& body) override {
        static const ElementRow<AskMessage> kBody[] = {{"Ask", parse_ask}};
        dispatch_elements(*this, body, kBody);
    }
    // execute only counts its runs, so the tests can see whether the job started. When
    // throw_in_execute is set, it throws.
    void execute() override {
        ++runs;
        if (throw_in_execute) {
            throw std::runtime_error("execute failed");
        }
    }
    int runs = 0;
    bool throw_in_execute = false;

private:
    // Only the handler and hostname attributes are read, through the base class's own attribute
    // parsers.
    static void parse_ask(AskMessage& m, const pugi::xml_node& element) {
        static const AttributeRow<AskMessage> kAttributes[] = {
            {"handler", [](AskMessage& a, const char* v) { parse_handler_attribute(a, v); }},
            {"hostname", [](AskMessage& a, const char* v) { parse_hostname_attribute(a, v); }},
        };
        dispatch_attributes(m, element, kAttributes);
    }
};

std::string envelope(const std::string& header, const std::string& body) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Header>" +
           header + "</soap:Header><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// Passes status in by reference, because get_reply writes the HTTP status into it next to the
// returned text.
std::string reply_of(GenericSOAPMessage& message, std::uint16_t& status) {
    return message.get_reply(status);
}

class RequestMessageTest : public logtest::LogFixture {
protected:
    httptest::StubCore m_core;
};

// In the header, the first element of each name wins. version takes its leading digits ("12abc"
// gives 12, "abc" gives 0). expected_state is upper-cased ("Live" gives "LIVE"). strip_whitespace
// is true for "TRUE", but false for "yes" and for an empty element, and it stays true when no
// header is found. The header is read even when it comes after the body, but not under another
// prefix such as "e:".
TEST_F(RequestMessageTest, HeaderElementsByTheTableFirstOfEachName) {
    struct Case {
        const char* name;
        std::string text;
        std::string id;
        int version;
        std::string expected_state;
        bool strip;
    };
    const Case cases[] = {
        {"all four",
         envelope("<id>A1</id><version>12abc</version><expected_state>Live"
                  "</expected_state><strip_whitespace>TRUE</strip_whitespace>",
                  "<Ask/>"),
         "A1", 12, "LIVE", true},
        {"two ids, version without digits, strip yes",
         envelope("<id>first</id><id>second</id><version>abc</version>"
                  "<strip_whitespace>yes</strip_whitespace>",
                  "<Ask/>"),
         "first", 0, "", false},
        {"body before header, empty strip element",
         "<soap:Envelope><soap:Body><Ask/></soap:Body><soap:Header><id>B</id>"
         "<strip_whitespace/></soap:Header></soap:Envelope>",
         "B", 0, "", false},
        {"another prefix is not the header",
         "<e:Envelope><e:Header><id>C</id></e:Header><e:Body><Ask/></e:Body></e:Envelope>", "", 0,
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AskMessage message(m_core, false);
        std::string body = c.text;
        // parse takes a non-const pointer, so it gets a copy of the case text.
        message.parse(&body[0], static_cast<std::uint32_t>(body.size()));
        EXPECT_EQ(message.get_id(), c.id);
        EXPECT_EQ(message.get_version(), c.version);
        EXPECT_EQ(message.get_expected_state(), c.expected_state);
        EXPECT_EQ(message.get_strip_whitespace(), c.strip);
    }
}

// Each check happens before execute. A wrong state reports the current state's name. A
// write-access refusal shows empty parentheses. The hostname is compared with case, so "KPXHOST"
// fails against "kpxhost".
TEST_F(RequestMessageTest, ChecksBeforeTheJobStartsAnswerWithFaults) {
    struct Case {
        const char* name;
        int state;
        bool write;
        const char* ask;
        bool started;
        const char* fault;  // the whole fault body's distinctive part
    };
    const Case cases[] = {
        {"accepted", 6, false, "<Ask handler=\"H1\" hostname=\"kpxhost\"/>", true, ""},
        {"state READY", 5, false, "<Ask handler=\"H1\"/>", false,
         "<faultcode>soap:Client.StateInvalid</faultcode><faultstring>KPX is in the incorrect "
         "state to process this message</faultstring><details>KPX cannot process this message as "
         "it is in the incorrect state, currently READY</details>"},
        {"write access refused", 6, true, "<Ask handler=\"H1\"/>", false,
         "<faultcode>soap:Client.AccessDenied</faultcode><faultstring>Access denied</faultstring>"
         "<details>Your host does not have access to perform write operations against this "
         "system ()</details>"},
        {"hostname in another case", 6, false, "<Ask handler=\"H1\" hostname=\"KPXHOST\"/>", false,
         "<faultcode>soap:Client.ValidationFailed</faultcode><faultstring>The SOAP request could "
         "not be validated</faultstring><details>KPXClient hostname set but incorrect</details>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_core.client_state = c.state;
        AskMessage message(m_core, c.write);
        const std::string body = envelope("<id>q&lt;1</id>", c.ask);
        // process_message returns true when the message is already answered without a job, and
        // false when the job has started.
        const bool complete =
            message.process_message(body.data(), static_cast<std::uint32_t>(body.size()));
        EXPECT_EQ(complete, !c.started);
        EXPECT_EQ(message.runs, c.started ? 1 : 0);
        std::uint16_t status = 0;
        const std::string reply = reply_of(message, status);
        if (c.started) {
            EXPECT_EQ(reply, "");
            continue;
        }
        // Every refusal has status 500, and its header echoes version 1, the escaped id and the
        // request's hostname and handler.
        EXPECT_EQ(status, 500);
        EXPECT_EQ(reply,
                  "<?xml version=\"1.0\"?><soap:Envelope "
                  "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header>"
                  "      <version>1</version>\n      <id>q&lt;1</id>\n      <hostname>kpxhost"
                  "</hostname>\n      <handler>H1</handler>\n</soap:Header><soap:Body>"
                  "<soap:Fault>" +
                      std::string(c.fault) + "</soap:Fault></soap:Body></soap:Envelope>\n");
    }
}

TEST_F(RequestMessageTest, ParseFailuresAndExceptionsFromTheJob) {
    AskMessage bad(m_core, false);
    // The text is cut short, so XML loading fails. The fault then carries pugixml's own error
    // description, and because no header was read, the reply has no id and an empty handler.
    const std::string text = "<soap:Envelope><soap:Body>";
    EXPECT_TRUE(bad.process_message(text.data(), static_cast<std::uint32_t>(text.size())));
    std::uint16_t status = 0;
    std::string reply = reply_of(bad, status);
    EXPECT_EQ(status, 500);
    EXPECT_NE(reply.find("<faultcode>soap:Client.SOAPParseFailed</faultcode><faultstring>Invalid "
                         "message</faultstring><details>SOAPMessageParseFailed: pugixml:"
                         "load_buffer() failed, error description: "),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply.find("<id>"), std::string::npos);
    EXPECT_NE(reply.find("<handler></handler>"), std::string::npos);

    // A job whose execute throws inside its start is answered with a fault
    // and leaves the job map: its creator deletes it.
    AskMessage throws(m_core, false);
    throws.throw_in_execute = true;
    const std::string body = envelope("", "<Ask/>");
    EXPECT_TRUE(throws.process_message(body.data(), static_cast<std::uint32_t>(body.size())));
    reply = reply_of(throws, status);
    EXPECT_NE(reply.find("<faultcode>soap:Client.ParseException</faultcode><faultstring>Exception "
                         "caught in GenericSOAPMessage::process_message() xml parsing, exception "
                         "type: std::runtime_error, details: execute failed</faultstring>"),
              std::string::npos)
        << reply;
}

// Escaping covers all five XML special characters, and it escapes an existing entity again ("&lt;"
// gives "&amp;lt;"). The control character \x01 becomes '?'. replace_all works left to right
// without overlaps, so "aaa" with "aa" gives "ba". trim drops the trailing space but keeps the
// leading tab.
TEST(RequestTextTest, EscapeReplaceAndTrim) {
    const struct {
        std::string in;
        std::string escaped;
    } escapes[] = {
        {"< & '", "&lt; &amp; &#39;"},
        {"&x", "&amp;x"},
        {"<a", "&lt;a"},
        {"&lt;", "&amp;lt;"},
        {"\"q\">", "&quot;q&quot;&gt;"},
        {"plain\x01", "plain?"},
    };
    for (const auto& e : escapes) {
        std::string text = e.in;
        PLUV::xml_escape(text);
        EXPECT_EQ(text, e.escaped) << e.in;
    }
    EXPECT_EQ(PLUV::replace_all("a&b&&c", "&", "&amp;"), "a&amp;b&amp;&amp;c");
    EXPECT_EQ(PLUV::replace_all("aaa", "aa", "b"), "ba");
    std::string blanks = "   ";
    PLUV::trim(blanks);
    EXPECT_EQ(blanks, "");
    std::string tab = "\tx ";
    PLUV::trim(tab);
    EXPECT_EQ(tab, "\tx");
}

// A reply's storage goes back to the thread with its message and serves the
// next one, so replies stop allocating; storage grown beyond the keeping
// limit, or more texts than are kept, are freed instead.
TEST_F(RequestMessageTest, ReplyStorageIsReusedByTheNextMessage) {
    // Only the storage pointer outlives the first message. The second message must start empty on
    // that same buffer, with its capacity of at least 20000.
    const char* storage = nullptr;
    {
        AskMessage first(m_core, false);
        first.write_reply(std::string(20000, 'x'));
        storage = first.reply().data();
    }
    AskMessage second(m_core, false);
    EXPECT_TRUE(second.reply().empty());
    EXPECT_EQ(second.reply().data(), storage);
    EXPECT_GE(second.reply().capacity(), 20000u);

    using PLUV::ReplyTextPool;
    // A text reserved beyond kKeepCapacity is given back. What take returns afterwards must not be
    // larger than the limit.
    std::string large;
    large.reserve(ReplyTextPool::kKeepCapacity + 1);
    ReplyTextPool::give_back(large);
    std::string taken;
    ReplyTextPool::take(taken);
    EXPECT_LE(taken.capacity(), ReplyTextPool::kKeepCapacity) << "a large text is not kept";

    // kKeepCount + 1 texts, each with 1000 reserved, are given back and each comes back empty.
    // Since only kKeepCount are kept, the last take finds no pooled buffer and gets less than
    // 1000.
    std::vector<std::string> texts(ReplyTextPool::kKeepCount + 1);
    for (std::string& text : texts) {
        text.reserve(1000);
        text = "left over";
    }
    for (std::string& text : texts) {
        ReplyTextPool::give_back(text);
        EXPECT_TRUE(text.empty());
    }
    for (std::string& text : texts) {
        ReplyTextPool::take(text);
        EXPECT_TRUE(text.empty());
    }
    EXPECT_LT(texts.back().capacity(), 1000u) << "only so many texts are kept";

    // Kept texts hold no more than so many bytes together.
    const std::size_t each = ReplyTextPool::kKeepCapacity;
    // This is one text more than kKeepBytes allows at kKeepCapacity each. The ASSERT_LE catches a
    // reserve that overshoots, since a text over kKeepCapacity would be refused for its size
    // rather than for the byte total.
    std::vector<std::string> big(ReplyTextPool::kKeepBytes / each + 1);
    for (std::string& text : big) {
        text.reserve(each);
        ASSERT_LE(text.capacity(), each);
    }
    for (std::string& text : big) {
        ReplyTextPool::give_back(text);
    }
    std::size_t kept = 0;
    for (std::string& text : big) {
        ReplyTextPool::take(text);
        // Only capacities above that of a default-constructed string are counted, so that
        // short-string storage is not taken for a pooled buffer.
        if (text.capacity() > std::string().capacity()) {
            kept += text.capacity();
        }
    }
    EXPECT_LE(kept, ReplyTextPool::kKeepBytes);
    EXPECT_GT(kept, 0u);
    // Swapping with an empty string frees each test buffer here, instead of leaving it to the
    // strings' destructors.
    for (std::string& text : big) {
        std::string().swap(text);
    }
    for (std::string& text : texts) {
        std::string().swap(text);
    }
}

}  // namespace
