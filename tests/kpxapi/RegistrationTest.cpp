/*
 * Checks how registration requests are read from and written to the wire. WireBytes builds the
 * exact byte sequence, field by field. KPXClientIn::decode picks the message type from the header,
 * and as<> casts the result to the expected request class. Which trailing fields are read depends
 * on the sender version in the header. Encoding, by contrast, writes every field under the current
 * version whatever the peer is. Oversized counts and the dump text are covered too.
 */
#include <gtest/gtest.h>

#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RegistrationRequest.h"
#include "tests/kpxapi/WireBytes.h"

using namespace KPXAPI;
using namespace KPXAPI::KPXClientIn;
using kpxapi_test::as;
using kpxapi_test::encode;
using kpxapi_test::hex;
using kpxapi_test::WireBytes;

namespace {

// RegistrationRequest up to m_resendKPFrom.
WireBytes single_head(const MsgVer& sender) {
    // Header type 2 decodes as a RegistrationRequest. The body values are the ones the assertions
    // in the next test expect. Resend-from is -1 and the domain list is {5, 6}.
    WireBytes w;
    w.header(sender, 2, 1, true);
    w.u32(2).str("S1").str("S2").i32(1).i32(0).str("schema").str("H").i32(1).str("F").str("DQ");
    w.u16_list({5, 6}).u8(1).i64(-1);
    return w;
}

TEST(Registration, SingleFormGatesFollowTheSender) {
    struct Case {
        const char* name;
        MsgVer sender;
        bool tail;  // klo filter, migration and one head-end version follow
        int32_t klo;
        bool migration;
        size_t versions;
    } cases[] = {
        {"1.7.0.0, body ends", MSG_VER_1_7_0_0, false, 0, false, 0},
        {"1.7.0.0, bytes follow", MSG_VER_1_7_0_0, true, 0, false, 0},
        {"1.8.0.0", MSG_VER_1_8_0_0, true, 2, true, 0},
        {"1.8.0.6", MsgVer(1, 8, 0, 6), true, 2, true, 0},
        {"1.8.0.7", MSG_VER_1_8_0_7, true, 2, true, 1},
        {"3.0.0.0 reads as ours", MsgVer(3, 0, 0, 0), true, 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireBytes wire = single_head(c.sender);
        if (c.tail) {
            // Tail bytes: klo filter 2, migration flag 1, a count of one head-end version, then
            // its component name and version text.
            wire.i32(2).u8(1).u32(1).str("comp").str("9.9");
        }
        auto reg = as<RegistrationRequest>(KPXClientIn::decode(wire));
        EXPECT_EQ(reg->m_service, (std::vector<std::string>{"S1", "S2"}));
        EXPECT_EQ(reg->m_state, STATE_LIVE);
        EXPECT_EQ(reg->m_schemaVersion, "schema");
        EXPECT_EQ(reg->m_handler, "H");
        EXPECT_EQ(reg->m_handlerType, HANDLER_DQO);
        EXPECT_EQ(reg->m_filter, "F");
        EXPECT_EQ(reg->m_dqoFilter, "DQ");
        EXPECT_EQ(reg->m_domain, (std::vector<uint16_t>{5, 6}));
        EXPECT_TRUE(reg->m_resendKP);
        EXPECT_EQ(reg->m_resendKPFrom, -1);
        EXPECT_EQ(reg->m_klofilter, c.klo);
        EXPECT_EQ(reg->m_enable_migration, c.migration);
        ASSERT_EQ(reg->m_headendVersions.size(), c.versions);
        if (c.versions == 1) {
            EXPECT_EQ(reg->m_headendVersions[0].m_componentName, "comp");
            EXPECT_EQ(reg->m_headendVersions[0].m_versions, "9.9");
        }
        EXPECT_EQ(reg->get_version(), c.sender);
    }
}

TEST(Registration, AlwaysWritesEveryField) {
    RegistrationRequest reg(4);
    reg.m_klofilter = FILTERMATCH;
    for (const MsgVer& peer : {MsgVer(0, 0, 0, 0), MSG_VER_1_7_0_0, CURRENT_MSG_VER}) {
        const std::string wire = encode(reg, peer);
        const std::string expected = WireBytes()
                                         .header(CURRENT_MSG_VER, 2, 4, true)
                                         .u32(0)
                                         .i32(0)
                                         .i32(0)
                                         .str("")
                                         .str("")
                                         .i32(0)
                                         .str("")
                                         .str("")
                                         .u32(0)
                                         .u8(0)
                                         .i64(0)
                                         .i32(1)
                                         .u8(0)
                                         .u32(0);
        EXPECT_EQ(hex(wire), hex(expected)) << peer.to_string();
    }
}

WireBytes multi_wire(const MsgVer& sender) {
    const bool klo = sender >= MSG_VER_1_8_0_0;
    WireBytes w;
    w.header(sender, 15, 3, true).str("MH").i32(2).i32(1).i32(0).u8(0).i64(1000).str("v2");
    w.u32(2);
    w.str("A").str("fa").str("").u16_list({1, 2});
    if (klo) {
        w.i32(1);
    }
    w.str("B").str("").str("qb").u16_list({});
    if (klo) {
        w.i32(2);
    }
    // Migration and head-end versions, present whatever the sender says.
    w.u8(1).u32(1).str("c").str("v");
    return w;
}

TEST(Registration, MultiServiceFiltersFollowTheSender) {
    struct Case {
        MsgVer sender;
        int32_t klo_a, klo_b;
        bool migration;
        size_t versions;
    } cases[] = {
        {MSG_VER_1_7_0_0, 0, 0, false, 0},
        {MSG_VER_1_8_0_0, 1, 2, true, 0},
        {MSG_VER_1_8_0_7, 1, 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender.to_string());
        auto reg = as<MultiServiceRegistrationRequest>(KPXClientIn::decode(multi_wire(c.sender)));
        EXPECT_EQ(reg->m_handler, "MH");
        EXPECT_EQ(reg->m_state, STATE_STANDBY);
        EXPECT_EQ(reg->m_mode, MODE_STAGING);
        EXPECT_EQ(reg->m_resendKPFrom, 1000);
        EXPECT_EQ(reg->m_schemaVersion, "v2");
        ASSERT_EQ(reg->m_serviceFilters.size(), 2u);
        EXPECT_EQ(reg->m_serviceFilters[0].m_service, "A");
        EXPECT_EQ(reg->m_serviceFilters[0].m_filter, "fa");
        EXPECT_EQ(reg->m_serviceFilters[0].m_domain, (std::vector<uint16_t>{1, 2}));
        EXPECT_EQ(reg->m_serviceFilters[0].m_kloFilter, c.klo_a);
        EXPECT_EQ(reg->m_serviceFilters[1].m_service, "B");
        EXPECT_EQ(reg->m_serviceFilters[1].m_dqoFilter, "qb");
        EXPECT_EQ(reg->m_serviceFilters[1].m_kloFilter, c.klo_b);
        EXPECT_EQ(reg->m_enable_migration, c.migration);
        EXPECT_EQ(reg->m_headendVersions.size(), c.versions);
    }
}

// A service count of 0x7FFFFFFF followed by one string, or a filter count of 1000 followed by one
// entry, must throw std::length_error. The decoder must not build the list or read past the data.
TEST(Registration, HostileCountsEndTheDecoding) {
    WireBytes services;
    services.header(CURRENT_MSG_VER, 2, 1, true).u32(0x7FFFFFFF).str("x");
    EXPECT_THROW(KPXClientIn::decode(services), std::length_error);
    WireBytes filters;
    filters.header(CURRENT_MSG_VER, 15, 1, true).str("").i32(0).i32(0).i32(0).u8(0).i64(0).str("");
    filters.u32(1000).str("only one");
    EXPECT_THROW(KPXClientIn::decode(filters), std::length_error);
}

// use_utc makes 86400 seconds print as 1970-01-02 00:00:00. Mode 5 has no name and prints empty. A
// resend-from of -1 prints as "(invalid time)". Klo 1 and 2 print as FILTERMATCH and FILTERBYPASS.
// Service filters are printed back to back, without newlines between them.
TEST(Registration, Dumps) {
    kpxapi_test::use_utc();
    RegistrationRequest reg(1);
    reg.m_handler = "H";
    reg.m_mode = 5;
    reg.m_handlerType = HANDLER_BLV;
    reg.m_resendKPFrom = 86400;
    reg.m_state = STATE_LIVE;
    reg.m_service = {"a", "b"};
    reg.m_domain = {1, 2};
    reg.m_klofilter = FILTERMATCH;
    reg.dump();
    EXPECT_EQ(reg.dump_stream().str(),
              "m_msgtype: REGISTRATION_REQ\nm_reply_expected: true\nm_handler: H\nm_mode: \n"
              "m_handlerType: BLV\nm_resendKP: false\nm_resendKPFrom: 1970-01-02 00:00:00\n"
              "m_state: LIVE\nm_schemaVersion: \nm_service: a b \nm_filter: \nm_dqoFilter: \n"
              "m_domain: 1 2 \nm_klofilter: FILTERMATCH\nm_enable_migration: false\n"
              "m_headendVersions: \n");

    auto multi =
        as<MultiServiceRegistrationRequest>(KPXClientIn::decode(multi_wire(MSG_VER_1_8_0_7)));
    multi->m_resendKPFrom = -1;
    multi->dump();
    EXPECT_EQ(multi->dump_stream().str(),
              "m_msgtype: MULTISERVICE_REGISTRATION_REQ\nm_reply_expected: true\nm_handler: MH\n"
              "m_mode: STAGING\nm_handlerType: BLV\nm_resendKP: false\n"
              "m_resendKPFrom (invalid time): -1\nm_state: STANDBY\nm_schemaVersion: v2\n"
              "m_serviceFilters: serviceFilters[0]: m_service: A, m_filter: fa, m_dqoFilter: , "
              "m_domain: 1 2 , m_kloFilter: FILTERMATCHserviceFilters[1]: m_service: B, "
              "m_filter: , m_dqoFilter: qb, m_domain: , m_kloFilter: FILTERBYPASS\n"
              "m_enable_migration: true\nm_headendVersions: headendVersions[0]: "
              "m_componentName: c, m_versions: v\n");
}

}  // namespace
