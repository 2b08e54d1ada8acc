// The snap message on its own: parsing, the registry and the changed-field
// document, on a client core that owns nothing.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Data/Impl/znqbTypes.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "src/KPXClient/SnapSOAPMessage.h"
#include "tests/KPXClient/support/FieldSupport.h"
#include "tests/KPXClient/support/StubCore.h"
#include "tests/framework/LogFixture.h"

namespace {

using KPXAPI::t_dbe_global_field;
using PLUV::SnapSOAPMessage;

// Builds a bare SOAP envelope around the header and body texts, with no XML declaration or
// namespaces.
std::string envelope(const std::string& header, const std::string& body) {
    return "<soap:Envelope><soap:Header>" + header + "</soap:Header><soap:Body>" + body +
           "</soap:Body></soap:Envelope>";
}

class SnapMessageTest : public logtest::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // make_field looks fields up by name, which needs the dictionary loaded for each test and
        // unloaded after it.
        httptest::load_dictionary();
    }
    void TearDown() override {
        httptest::unload_dictionary();
        LogFixture::TearDown();
    }

    // A snap parsed and validated from the body (not started).
    std::unique_ptr<SnapSOAPMessage> make(const std::string& id, const std::string& body) {
        auto snap = std::make_unique<SnapSOAPMessage>(m_core, nullptr);
        std::string text = envelope("<id>" + id + "</id>", body);
        snap->parse(text.data(), static_cast<std::uint32_t>(text.size()));
        std::string reason;
        // The reason text is dropped: the tests read the parsed state directly, whether or not
        // validation passed.
        snap->validate(reason);
        return snap;
    }

    httptest::StubCore m_core;
};

TEST_F(SnapMessageTest, ParsesKeysDomainsIntervalAndConstituents) {
    auto both = make("5",
                     "<SnapRequest handler=\"H1\" interval=\"2\" ret_constituents=\"3, 5,7\" "
                     "row_start=\"4\" row_count=\"9\" underlying=\"TRUE\"><PUX>P.L</PUX>"
                     "<SIC>S1</SIC><DOMAIN>12abc</DOMAIN><Query/></SnapRequest>");
    const auto& request = both->request();
    EXPECT_EQ(request.c_rrq_key_field, 'S');  // SIC is asked for
    EXPECT_EQ(request.s_rrq_key_value, "S1");
    EXPECT_EQ(both->key().pux, "P.L");  // but the PUX is the key
    // "12abc" gives 12, so only the domain's leading digits count.
    EXPECT_EQ(both->key().domain, 12);
    EXPECT_EQ(both->key().row_start, 4u);
    EXPECT_EQ(both->key().row_count, 9u);
    EXPECT_EQ(both->key().handler, "H1");
    EXPECT_EQ(request.u_rrq_key_domain, 12);
    EXPECT_EQ(request.u_rrq_request_id, 5u);
    EXPECT_EQ(request.e_rrq_accmode, 1);
    EXPECT_TRUE(request.b_inc_underlying);
    // An interval of 2 becomes a restart interval of 200: the interval is scaled by 100.
    EXPECT_EQ(both->get_restart_interval(), 200u);
    // Spaces after the commas are skipped.
    EXPECT_EQ(both->get_ret_constituents(), (std::vector<std::uint16_t>{3, 5, 7}));
    EXPECT_FALSE(both->is_cancel());

    auto no_domain = make("6", "<SnapRequest interval=\"1\"><PUX>P.L</PUX></SnapRequest>");
    EXPECT_EQ(no_domain->request().u_rrq_key_domain, 0);
    // With only a PUX the key field is 'R'; with a SIC present it was 'S' above.
    EXPECT_EQ(no_domain->request().c_rrq_key_field, 'R');
    auto cancel = make("7",
                       "<CancelSnapRequest handler=\"H1\" interval=\"1\"><PUX>P.L</PUX>"
                       "<DOMAIN>3</DOMAIN></CancelSnapRequest>");
    EXPECT_TRUE(cancel->is_cancel());
    EXPECT_EQ(cancel->get_restart_interval(), 0u);  // no interval on a cancel
}

TEST_F(SnapMessageTest, RegistryEntriesAreRemovedOnlyForTheirOwnSnap) {
    const std::string body =
        "<SnapRequest handler=\"H1\" interval=\"1\"><PUX>P.L</PUX><DOMAIN>3</DOMAIN></SnapRequest>";
    auto first = make("1", body);
    auto second = make("2", body);
    // The registry is shared by every SnapSOAPMessage. This test ends with both counts at zero, so
    // no entry reaches later tests.
    SnapSOAPMessage::add_snap(1, first->key(), first.get());
    // The same key under a new id now names the second snap.
    SnapSOAPMessage::add_snap(2, second->key(), second.get());
    // Both snaps have equal keys, so first's key finds whichever snap was added last.
    EXPECT_EQ(SnapSOAPMessage::find_snap_by_key(first->key()), second.get());

    // Removing by id 1 takes only the id entry; the key entry now belongs to second and stays.
    SnapSOAPMessage::remove_snap_by_request_id(1);
    EXPECT_EQ(SnapSOAPMessage::find_snap_by_request_id(1), nullptr);
    EXPECT_EQ(SnapSOAPMessage::find_snap_by_key(first->key()), second.get());
    SnapSOAPMessage::remove_snap_by_request_id(1);  // unknown: nothing
    // Only id 2 remains in the id map.
    EXPECT_EQ(SnapSOAPMessage::registered_by_id(), 1u);

    // Destroying a snap removes only what points to it.
    SnapSOAPMessage::add_snap(1, first->key(), first.get());
    SnapSOAPMessage::add_snap(2, second->key(), second.get());
    // first is destroyed while both are registered, to show its destructor leaves second's entries
    // alone.
    first.reset();
    EXPECT_EQ(SnapSOAPMessage::find_snap_by_key(second->key()), second.get());
    EXPECT_EQ(SnapSOAPMessage::find_snap_by_request_id(2), second.get());
    // The stale id entry of the destroyed snap is gone too.
    EXPECT_EQ(SnapSOAPMessage::find_snap_by_request_id(1), nullptr);
    second.reset();
    EXPECT_EQ(SnapSOAPMessage::registered_by_id(), 0u);
    EXPECT_EQ(SnapSOAPMessage::registered_by_key(), 0u);
}

t_dbe_global_field date_field(std::uint8_t day, std::uint32_t year, unsigned char padding) {
    t_dbe_global_field field = httptest::raw_field(900, 13);
    // The value starts filled with the padding byte, and the date is laid over it. Bytes the date
    // does not set, such as struct padding, keep that byte, so two equal dates built with
    // different padding differ only in those bytes.
    std::memset(field.value, padding, sizeof field.value);
    znqbDate date{};
    std::memcpy(&date, field.value, sizeof date);
    date.day = day;
    date.month = 4;
    date.year = year;
    std::memcpy(field.value, &date, sizeof date);
    return field;
}

t_dbe_global_field time_field(std::uint64_t value, unsigned char padding) {
    t_dbe_global_field field = httptest::raw_field(901, 14);
    // Built the same way as the date field; precision is fixed at 1 so only value and padding
    // vary.
    std::memset(field.value, padding, sizeof field.value);
    znqbTime time{};
    std::memcpy(&time, field.value, sizeof time);
    time.precision = 1;
    time.value = value;
    std::memcpy(field.value, &time, sizeof time);
    return field;
}

TEST_F(SnapMessageTest, ValuesCompareByTheirTypeNotTheirPadding) {
    using httptest::make_field;
    const struct {
        const char* name;
        t_dbe_global_field current;
        t_dbe_global_field previous;
        bool changed;
    } cases[] = {
        {"date, padding differs", date_field(1, 2024, 0x00), date_field(1, 2024, 0xAA), false},
        {"date, day differs", date_field(2, 2024, 0x00), date_field(1, 2024, 0x00), true},
        {"date, year differs", date_field(1, 2025, 0x00), date_field(1, 2024, 0x00), true},
        {"time, padding differs", time_field(77, 0x00), time_field(77, 0x55), false},
        {"time differs", time_field(78, 0x00), time_field(77, 0x00), true},
        {"integer equal", make_field("TRADE_COUNT", "4"), make_field("TRADE_COUNT", "4"), false},
        {"integer differs", make_field("TRADE_COUNT", "4"), make_field("TRADE_COUNT", "5"), true},
        {"text equal", make_field("DSPLY_NAME", "abc"), make_field("DSPLY_NAME", "abc"), false},
        {"text differs", make_field("DSPLY_NAME", "abd"), make_field("DSPLY_NAME", "abc"), true},
        {"text longer", make_field("DSPLY_NAME", "abcd"), make_field("DSPLY_NAME", "abc"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // value_changed returns true only when the typed value differs. Padding bytes alone give
        // false.
        EXPECT_EQ(SnapSOAPMessage::value_changed(c.current, c.previous), c.changed);
    }
}

TEST_F(SnapMessageTest, TheDeltaHoldsChangedNewAndVanishedFields) {
    using httptest::make_field;
    SnapSOAPMessage snap(m_core, nullptr);
    // previous and current list fields in different orders, so fields are matched by name, not by
    // position.
    const std::vector<t_dbe_global_field> previous = {
        make_field("TRADE_COUNT", "1"), make_field("DSPLY_NAME", "Alpha"),
        make_field("ACVOL_1", "5"), make_field("HALTED", "true")};
    std::vector<t_dbe_global_field> current = {
        make_field("DSPLY_NAME", "Alpha"), make_field("TRADE_COUNT", "2"),
        make_field("HALTED", "true", true), make_field("PROD_PERM", "3")};
    // Returns true when at least one field goes into the reply.
    ASSERT_TRUE(snap.write_changed_fields("P.L", "pux=\"P.L\"", current, previous));
    const std::string text = snap.reply();
    EXPECT_NE(text.find("<RecordReply pux=\"P.L\"><AcronymList>"), std::string::npos) << text;
    EXPECT_NE(text.find("<TRADE_COUNT>2</TRADE_COUNT>"), std::string::npos) << text;
    EXPECT_NE(text.find("<ACVOL_1/>"), std::string::npos) << text;  // vanished: blank
    EXPECT_NE(text.find("<PROD_PERM>3</PROD_PERM>"), std::string::npos) << text;
    EXPECT_NE(text.find("<HALTED"), std::string::npos) << text;  // blank flag changed
    // The unchanged field is left out of the delta entirely.
    EXPECT_EQ(text.find("DSPLY_NAME"), std::string::npos) << text;

    SnapSOAPMessage same(m_core, nullptr);
    // Identical lists give false, as there is nothing to write.
    EXPECT_FALSE(same.write_changed_fields("P.L", "", previous, previous));
}

}  // namespace
