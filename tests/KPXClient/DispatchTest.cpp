// Field values of notifications written as XML elements.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/KPXClient/KPXClient.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/framework/LogFixture.h"

namespace {

using PLUV::KPXClient;

class DispatchFieldXmlTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        httptest::load_dictionary();
    }
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }
};

TEST_F(DispatchFieldXmlTest, FieldsAsElements) {
    using httptest::make_field;
    using httptest::raw_field;
    KPXAPI::t_dbe_global_field empty_text = raw_field(httptest::fid_of("DSPLY_NAME"), 17);
    const struct {
        const char* name;
        KPXAPI::t_dbe_global_field field;
        std::string xml;
    } cases[] = {
        {"integer", make_field("TRADE_COUNT", "42"), "<TRADE_COUNT>42</TRADE_COUNT>"},
        {"blank integer", make_field("TRADE_COUNT", "0", true),
         "<TRADE_COUNT>#BLANK#</TRADE_COUNT>"},
        {"text escaped by its type", make_field("DSPLY_NAME", "a &amp; b"),
         "<DSPLY_NAME>a &amp; b</DSPLY_NAME>"},
        {"empty text", empty_text, "<DSPLY_NAME></DSPLY_NAME>"},
        {"unknown field number", raw_field(-12, 3), "<FID_-12>0</FID_-12>"},
        {"no data, not blank", raw_field(5, 0), ""},
        {"no data, blank",
         [] {
             auto f = raw_field(5, 0);
             f.blank = true;
             return f;
         }(),
         "<RECORD_STATUS>#BLANK#</RECORD_STATUS>"},
    };
    std::vector<KPXAPI::t_dbe_global_field> all;
    std::string instrument = "<INSTRUMENT>";
    for (const auto& c : cases) {
        EXPECT_EQ(KPXClient::field_to_xml(c.field), c.xml) << c.name;
        all.push_back(c.field);
        instrument += c.xml;
    }
    EXPECT_EQ(KPXClient::instrument_to_xml(all), instrument + "</INSTRUMENT>");
    EXPECT_EQ(KPXClient::instrument_to_xml({}), "<INSTRUMENT></INSTRUMENT>");
}

TEST_F(DispatchFieldXmlTest, ThreadsConvertIntoBuffersOfTheirOwn) {
    const KPXAPI::t_dbe_global_field a = httptest::make_field("DSPLY_NAME", std::string(4000, 'a'));
    const KPXAPI::t_dbe_global_field b = httptest::make_field("DSPLY_NAME", std::string(4000, 'b'));
    const std::string xa = KPXClient::field_to_xml(a);
    const std::string xb = KPXClient::field_to_xml(b);
    int wrong = 0;
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            wrong += KPXClient::field_to_xml(b) != xb;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        wrong += KPXClient::field_to_xml(a) != xa ? 1 : 0;
    }
    other.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
