// RecordReply documents written from record fields made by the field types
// of the sample dictionary: selection, nulls and blanks, real cuts, names,
// layout with and without whitespace, and failures part way.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fieldtypes/FieldTypePoolManager.h"
#include "src/KPXClient/ExtractSOAPMessage.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::t_dbe_global_field;
using Fields = std::vector<t_dbe_global_field>;

// A minimal concrete ExtractSOAPMessage. Message handling and execution do nothing, so only the
// reply-writing helpers are exercised, and text() exposes the reply built so far.
class Extract : public PLUV::ExtractSOAPMessage {
public:
    explicit Extract(PLUV::ClientCore& core)
        : ExtractSOAPMessage("RecordSOAPMessage", core, nullptr) {}
    bool process_message(const char*, std::uint32_t) override { return true; }
    void execute() override {}
    std::string text() const { return reply(); }
};

// This is the prefix of every reply here. No id has been set, so the header holds no id element.
const std::string kHead =
    "<?xml version=\"1.0\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><hostname>kpxhost"
    "</hostname><handler></handler><version>1</version></soap:Header><soap:Body>";
const std::string kTail = "</soap:Body></soap:Envelope>";

// What lies between <AcronymList> and </AcronymList>.
std::string list_of(const std::string& reply) {
    const std::string open = "<AcronymList>";
    const std::size_t start = reply.find(open);
    const std::size_t end = reply.find("</AcronymList>");
    if (start == std::string::npos || end == std::string::npos) {
        return "<no list>";
    }
    return reply.substr(start + open.size(), end - start - open.size());
}

class ExtractReplyTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        httptest::load_dictionary();
    }
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }

    // Writes one record reply with a fresh message for pux P1. The options run before the write,
    // so selection and null settings take effect. Only the acronym list part is returned.
    std::string written(const Fields& fields, const std::function<void(Extract&)>& options = {}) {
        Extract message(m_core);
        if (options) {
            options(message);
        }
        message.write_record_reply("P1", "pux=\"P1\"", fields);
        return list_of(message.text());
    }

    int log_lines_with(const std::string& text) {
        int n = 0;
        for (const std::string& line : log_records()) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Objects of the pool of the type that can be borrowed now.
    static int free_objects(std::int32_t type) {
        auto* pool = QOR_NAMESPACE::FieldTypePoolManager::instance()->get_pool(type);
        if (pool == nullptr) {
            return 0;
        }
        std::vector<QOR_NAMESPACE::FieldItem*> taken;
        while (QOR_NAMESPACE::FieldItem* item = pool->get_field()) {
            taken.push_back(item);
        }
        for (auto* item : taken) {
            pool->return_field(item);
        }
        return static_cast<int>(taken.size());
    }

    // A stub core shared by every message built in a test.
    httptest::StubCore m_core;
};

// By default whitespace is stripped and an empty attribute text adds nothing, not even a space.
// Keeping whitespace indents RecordReply by 6 spaces and the AcronymList tags by 9, each on its
// own line.
TEST_F(ExtractReplyTest, AReplyWithoutFieldsHasTheBareFrame) {
    Extract stripped(m_core);
    stripped.write_record_reply("P1", "", Fields());
    EXPECT_EQ(stripped.text(),
              kHead + "<RecordReply><AcronymList></AcronymList></RecordReply>" + kTail);

    Extract spaced(m_core);
    spaced.set_strip_whitespace(false);
    spaced.write_record_reply("P1", "pux=\"P1\" domain=\"6\"", Fields());
    EXPECT_EQ(spaced.text(), kHead +
                                 "      <RecordReply pux=\"P1\" domain=\"6\">\n"
                                 "         <AcronymList>\n"
                                 "         </AcronymList>\n"
                                 "      </RecordReply>\n" +
                                 kTail);
}

// With whitespace kept, each field follows 12 spaces, with only the first preceded by a newline. A
// real's outputFormat and value are split by a newline, and 9 spaces come before the closing list
// tag.
TEST_F(ExtractReplyTest, FieldsFollowOneAnotherIndentedWhenWhitespaceIsKept) {
    Fields fields;
    fields.push_back(httptest::make_field("TRADE_COUNT", "5"));
    fields.push_back(
        httptest::make_field("TRDPRC_1", "<outputFormat>14</outputFormat><value>1.5</value>"));
    Extract message(m_core);
    message.set_strip_whitespace(false);
    message.write_record_reply("P1", "", fields);
    EXPECT_EQ(list_of(message.text()),
              "\n            <TRADE_COUNT>5</TRADE_COUNT>"
              "            <TRDPRC_1><outputFormat>14</outputFormat>\n<value>1.5</value></TRDPRC_1>"
              "         ");
}

// `given` separates a list that was never sent from one sent empty. `exclude` turns the list into
// the fields to leave out.
struct SelectionCase {
    const char* name;
    std::vector<std::string> acronyms;  // empty and not given: no list
    bool given;
    bool exclude;
    const char* expected;
};

// Output always follows the record's order, not the list's. With no list, every field is written.
// An empty list that is given selects nothing, but the same list with exclude selects everything.
// Listed acronyms the record lacks, or the dictionary does not know, add nothing.
TEST_F(ExtractReplyTest, TheAcronymListSelectsInTheOrderOfTheRecord) {
    Fields fields;
    fields.push_back(httptest::make_field("DSPLY_NAME", "ABC"));
    fields.push_back(httptest::make_field("TRADE_COUNT", "5"));
    fields.push_back(httptest::make_field("HALTED", "true"));
    const std::string all =
        "<DSPLY_NAME>ABC</DSPLY_NAME><TRADE_COUNT>5</TRADE_COUNT>"
        "<HALTED>true</HALTED>";
    const SelectionCase cases[] = {
        {"no list", {}, false, false, all.c_str()},
        {"listed, in record order",
         {"HALTED", "DSPLY_NAME"},
         true,
         false,
         "<DSPLY_NAME>ABC</DSPLY_NAME><HALTED>true</HALTED>"},
        {"excluded", {"HALTED", "DSPLY_NAME"}, true, true, "<TRADE_COUNT>5</TRADE_COUNT>"},
        {"a listed field the record lacks",
         {"TRDPRC_1", "HALTED"},
         true,
         false,
         "<HALTED>true</HALTED>"},
        {"an unknown acronym adds nothing", {"NO_SUCH_FIELD"}, true, false, ""},
        {"an empty list", {}, true, false, ""},
        {"an empty list excluded", {}, true, true, all.c_str()},
    };
    for (const SelectionCase& c : cases) {
        const std::string list = written(fields, [&](Extract& m) {
            if (c.given) {
                m.set_acronym_list_given();
            }
            for (const std::string& a : c.acronyms) {
                m.add_acronym(a);
            }
            m.set_exclude(c.exclude);
        });
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

// With nulls written, a zero integer is written as 0, an empty string as a self-closing element,
// and a blank field as #BLANK#. A field made not editable gets editable="false". Turning nulls off
// drops the zero, the empty and the blank fields, leaving only HALTED.
TEST_F(ExtractReplyTest, NotNullLeavesOutZerosEmptiesAndBlanks) {
    Fields fields;
    fields.push_back(httptest::make_field("TRADE_COUNT", "0"));
    fields.push_back(httptest::make_field("DSPLY_NAME", ""));
    fields.push_back(httptest::make_field("PCT_CHG", "2.5", true));
    fields.push_back(httptest::make_field("HALTED", "true", false, false));
    EXPECT_EQ(written(fields),
              "<TRADE_COUNT>0</TRADE_COUNT><DSPLY_NAME/><PCT_CHG>#BLANK#</PCT_CHG>"
              "<HALTED editable=\"false\">true</HALTED>");
    EXPECT_EQ(written(fields, [](Extract& m) { m.set_write_nulls(false); }),
              "<HALTED editable=\"false\">true</HALTED>");
}

// Flags for subfield 0 (the output format) and subfield 2 (the value) decide which parts of a real
// are written.
struct RealCase {
    const char* name;
    bool blank;
    unsigned char format_flag;  // subfield 0
    unsigned char value_flag;   // subfield 2
    const char* expected;
};

// An unchanged format drops outputFormat, and an unchanged value drops the value. With both
// unchanged the element keeps separate open and close tags rather than closing itself. A blank
// real converted with both flags applied shows outputFormat 16 instead of 14, while a blank with
// both parts unchanged still writes its #BLANK# value.
TEST_F(ExtractReplyTest, RealsAreCutByTheirUnchangedParts) {
    const unsigned char A = KPXAPI::C_HVN_SUBFIELD_APPLY;
    const unsigned char U = KPXAPI::C_HVN_SUBFIELD_UNCHANGED;
    const RealCase cases[] = {
        {"both parts", false, A, A,
         "<TRDPRC_1><outputFormat>14</outputFormat>\n<value>1.5</value></TRDPRC_1>"},
        {"value unchanged", false, A, U, "<TRDPRC_1><value>1.5</value></TRDPRC_1>"},
        {"format unchanged", false, U, A, "<TRDPRC_1><outputFormat>14</outputFormat></TRDPRC_1>"},
        {"both unchanged: an emptied text", false, U, U, "<TRDPRC_1></TRDPRC_1>"},
        {"blank, converted with its flag", true, A, A,
         "<TRDPRC_1><outputFormat>16</outputFormat>\n<value>#BLANK#</value></TRDPRC_1>"},
        {"blank keeps its format", true, U, U, "<TRDPRC_1><value>#BLANK#</value></TRDPRC_1>"},
    };
    for (const RealCase& c : cases) {
        Fields fields;
        fields.push_back(httptest::make_field(
            "TRDPRC_1", "<outputFormat>14</outputFormat><value>1.5</value>", c.blank));
        // The flags are set after make_field, so they replace whatever flags it set.
        fields[0].subfield_mod[0] = c.format_flag;
        fields[0].subfield_mod[2] = c.value_flag;
        EXPECT_EQ(written(fields), c.expected) << c.name;
    }
}

// An id the dictionary lacks is named FID_ plus its number (FID_-5) and still written through its
// type, giving 7. The undecodable name list becomes an empty element, which disappears when nulls
// are not written.
TEST_F(ExtractReplyTest, UnknownIdsAndEmptyConversions) {
    Fields fields;
    fields.push_back(httptest::raw_field(-5, E_HVN_TYPE_INT32));
    fields.back().value[0] = 7;
    // A name list whose bytes do not decode: the field type writes nothing.
    fields.push_back(httptest::raw_field(httptest::fid_of("SYMBOLS"), E_HVN_TYPE_BUFFER_NAME_LIST));
    fields.back().set_buffer(new unsigned char[3]{0xFF, 0xFF, 0xFF}, 3);
    EXPECT_EQ(written(fields), "<FID_-5>7</FID_-5><SYMBOLS/>");
    EXPECT_EQ(written(fields, [](Extract& m) { m.set_write_nulls(false); }), "<FID_-5>7</FID_-5>");
}

// None of the three calls writes any text, and each logs its own reason once. For a field of type
// 0 the log names the field by its id, 3 for TRADE_COUNT.
TEST_F(ExtractReplyTest, FieldsThatCannotBeWrittenAreWarnedAndSkipped) {
    Extract message(m_core);
    const t_dbe_global_field no_data = httptest::raw_field(httptest::fid_of("TRADE_COUNT"), 0);
    message.value_to_text("P9", nullptr);
    message.value_to_text("P9", &no_data);
    message.null_to_text("P9", nullptr);
    EXPECT_EQ(message.text(), "");
    EXPECT_EQ(log_lines_with("ExtractSOAPMessage::value_to_text conversion failure PUX:P9 "
                             "REASON:a_field null"),
              1);
    EXPECT_EQ(log_lines_with("ExtractSOAPMessage::E_HVN_TYPE_NO_DATA PUX:P9 FIELD:3"), 1);
    EXPECT_EQ(log_lines_with("ExtractSOAPMessage::null_to_text conversion failure PUX:P9"), 1);
}

TEST_F(ExtractReplyTest, AVanishedFieldIsAnEmptyElementWhileNullsAreWritten) {
    // The fourth argument false makes the field not editable, and null_to_text keeps that
    // attribute on the empty element.
    const t_dbe_global_field gone = httptest::make_field("DSPLY_NAME", "X", false, false);
    Extract message(m_core);
    message.null_to_text("P1", &gone);
    EXPECT_EQ(message.text(), "<DSPLY_NAME editable=\"false\"/>");
    Extract quiet(m_core);
    quiet.set_write_nulls(false);
    quiet.null_to_text("P1", &gone);
    EXPECT_EQ(quiet.text(), "");
}

// A symbol list whose text is larger than the conversion area.
t_dbe_global_field oversized_symbols() {
    std::string xml;
    for (int i = 0; i < 24000; ++i) {
        xml += "<NAME>SYMBOL_NUMBER_" + std::to_string(100000 + i) + "</NAME>";
    }
    return httptest::make_field("SYMBOLS", xml);
}

// The fields before SYMBOLS are written, the failing field throws, and nothing after it appears.
// Every borrowed field-type object must be back in its pool, including those used for the fields
// already written.
TEST_F(ExtractReplyTest, AFieldThatCannotBeWrittenEndsTheReplyAndReturnsItsObject) {
    Fields fields;
    fields.push_back(httptest::make_field("TRADE_COUNT", "1"));
    fields.push_back(httptest::make_field("DSPLY_NAME", "two"));
    fields.push_back(oversized_symbols());
    fields.push_back(httptest::make_field("HALTED", "true"));
    fields.push_back(httptest::make_field("PCT_CHG", "5"));
    // Every type's objects, those of the fields written before the failing
    // one included, are back in their pools afterwards.
    std::vector<int> free_before;
    // Pool counts are taken for type 1 up to, but not including, the maximum, and stored at index
    // type - 1.
    for (std::int32_t type = 1; type < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++type) {
        free_before.push_back(free_objects(type));
    }
    const auto expect_all_returned = [&] {
        for (std::int32_t type = 1; type < E_HVN_BASE_TYPE_HVN_TYPE_MAX; ++type) {
            EXPECT_EQ(free_objects(type), free_before[static_cast<std::size_t>(type - 1)])
                << "type " << type;
        }
    };

    Extract message(m_core);
    EXPECT_THROW(message.write_record_reply("P3", "", fields), PLUV::SOAPMessageParseFailed);
    const std::string text = message.text();
    EXPECT_NE(text.find("<TRADE_COUNT>1</TRADE_COUNT><DSPLY_NAME>two</DSPLY_NAME>"),
              std::string::npos);
    EXPECT_EQ(text.find("SYMBOLS"), std::string::npos);
    EXPECT_EQ(text.find("HALTED"), std::string::npos);
    expect_all_returned();
    // The failure is logged once, naming the field by its id, 20.
    EXPECT_EQ(log_lines_with("ExtractSOAPMessage::value_to_text conversion failure PUX:P3 "
                             "FIELD:20 REASON:Exception - "),
              1);

    // Answered as a fault, the partial reply is gone: one envelope only.
    Extract answered(m_core);
    // The fault variant returns false and replaces the partial reply with a fault of status 500.
    // The check below confirms that the result holds exactly one envelope, no RecordReply, and
    // still parses as XML.
    EXPECT_FALSE(answered.write_record_reply_or_fault("P3", "", fields));
    expect_all_returned();
    std::uint16_t status = 0;
    const std::string fault = answered.get_reply(status);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(fault.find("<soap:Envelope"), fault.rfind("<soap:Envelope"));
    EXPECT_EQ(fault.find("RecordReply"), std::string::npos);
    EXPECT_NE(fault.find("<faultcode>soap:Client.SOAPExtractFailed</faultcode><faultstring>"
                         "Invalid message</faultstring><details>SOAPMessageParseFailed: "
                         "ExtractSOAPMessage::value_to_text conversion failure PUX:P3 FIELD:20"),
              std::string::npos);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(fault.c_str()));
}

// With no dictionary, the reply becomes a fault whose reason is "no dictionary". Field names fall
// back to FID_ plus the id, as in FID_3.
TEST_F(ExtractReplyTest, WithoutADictionaryTheReplyIsAFault) {
    Fields fields;
    fields.push_back(httptest::make_field("TRADE_COUNT", "1"));
    httptest::unload_dictionary();
    Extract message(m_core);
    EXPECT_FALSE(message.write_record_reply_or_fault("P1", "", fields));
    std::uint16_t status = 0;
    EXPECT_NE(message.get_reply(status).find("REASON:no dictionary"), std::string::npos);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(PLUV::ExtractSOAPMessage::make_field_name(fields[0]), "FID_3");
    // Reloaded before the fixture's TearDown unloads it again.
    httptest::load_dictionary();
}

// An empty hostname passes, and otherwise only an exact, case-sensitive match does. On success the
// reason string is left unchanged.
TEST_F(ExtractReplyTest, TheHostNameCheckAndThePlainReply) {
    const struct {
        const char* hostname;
        bool valid;
    } cases[] = {{"", true}, {"kpxhost", true}, {"KPXHOST", false}, {"other", false}};
    for (const auto& c : cases) {
        Extract message(m_core);
        message.set_hostname(c.hostname);
        std::string reason = "untouched";
        EXPECT_EQ(message.validate(reason), c.valid) << c.hostname;
        EXPECT_EQ(reason, c.valid ? "untouched" : "KPXClient hostname set but incorrect");
    }
    Extract plain(m_core);
    // Once an id is set, it appears in the header before hostname. write_reply returns the 200
    // status that get_reply also reports.
    plain.set_id("7");
    EXPECT_EQ(plain.write_reply("<Done/>"), 200);
    std::uint16_t status = 0;
    EXPECT_EQ(plain.get_reply(status),
              "<?xml version=\"1.0\"?><soap:Envelope "
              "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header><id>7</id>"
              "<hostname>kpxhost</hostname><handler></handler><version>1</version></soap:Header>"
              "<soap:Body><Done/>" +
                  kTail);
    EXPECT_EQ(status, 200);
}

// An all-zero value is empty, and a single nonzero byte makes it non-empty. With a third argument
// of 0 the value counts as empty even with that byte set. A buffer field is empty until a buffer
// is attached, and a one-byte buffer makes it non-empty.
TEST(ExtractEmptyValueTest, ZeroBytesAndEmptyBuffersAreEmpty) {
    t_dbe_global_field f = httptest::raw_field(3, E_HVN_TYPE_INT32);
    EXPECT_TRUE(PLUV::ExtractSOAPMessage::is_empty_value(f.value, f.size, 3));
    f.value[3] = 1;
    EXPECT_FALSE(PLUV::ExtractSOAPMessage::is_empty_value(f.value, f.size, 3));
    EXPECT_TRUE(PLUV::ExtractSOAPMessage::is_empty_value(f.value, f.size, 0));
    t_dbe_global_field b = httptest::raw_field(17, E_HVN_TYPE_BUFFER_ASCII_STRING);
    EXPECT_TRUE(PLUV::ExtractSOAPMessage::is_empty_value(b.value, b.size, 17));
    b.set_buffer(new unsigned char[1]{'x'}, 1);
    EXPECT_FALSE(PLUV::ExtractSOAPMessage::is_empty_value(b.value, b.size, 17));
}

}  // namespace
