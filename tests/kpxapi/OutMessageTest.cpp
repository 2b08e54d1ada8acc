/*
 * Checks how outgoing messages become bytes and back. encode writes a header carrying
 * CURRENT_MSG_VER, then a body whose optional tail fields appear only when the peer version
 * reaches each field's gate. Encoding for an old peer also resets the ungated members on the
 * object itself. KPXClientOut::decode reads the header, builds the matching message class and
 * reads the body according to the version found in that header. Unknown types, truncated or
 * oversized input and the dump text of each message are covered too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kpxapi/ChangeKeyRequest.h"
#include "kpxapi/ClosingRunRequest.h"
#include "kpxapi/CreateModifyRequest.h"
#include "kpxapi/CreateReorgRequest.h"
#include "kpxapi/DeleteRequest.h"
#include "kpxapi/OutReply.h"
#include "kpxapi/RPCRequest.h"
#include "kpxapi/RebuildDBRequest.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "kpxapi/StateEnquiryRequest.h"
#include "tests/kpxapi/WireBytes.h"

using namespace KPXAPI;
using namespace KPXAPI::KPXClientOut;
using kpxapi_test::encode;
using kpxapi_test::hex;
using kpxapi_test::WireBytes;

namespace {

const MsgVer V0000(0, 0, 0, 0);
const MsgVer V0105(0, 1, 0, 5);
const MsgVer V3000(3, 0, 0, 0);

// Header and Request body as the process writes them.
WireBytes request_head(int32_t type, int32_t correlation, int32_t state, bool with_source,
                       int32_t source) {
    WireBytes w;
    w.header(CURRENT_MSG_VER, type, correlation, true).i32(state);
    if (with_source) {
        w.i32(source);
    }
    return w;
}

TEST(OutMessage, HeaderAndReplies) {
    HeartbeatReply heartbeat;
    // The header is 13 bytes: four version bytes, type 1 as a little-endian int32_t, correlation
    // id 0 and a reply-expected byte of 0. The reply body that follows is result 0 and an empty
    // text, which is just its 4-byte zero length.
    EXPECT_EQ(hex(encode(heartbeat, V3000)),
              "02 02 00 03 01 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00");
    // The constructor argument is the correlation id: bytes 4 to 12 hold type 12 (0x0C), id 42
    // (0x2A) and a reply-expected flag of 0.
    SurplusRecordsReply surplus(42);
    const std::string bytes = encode(surplus, V0000);
    EXPECT_EQ(hex(bytes.substr(4, 9)), "0C 00 00 00 2A 00 00 00 00");

    struct Case {
        std::shared_ptr<Reply> reply;
        int32_t type;
    } cases[] = {
        {std::make_shared<RegistrationReply>(1), 2},
        {std::make_shared<SurplusRecordsReply>(2), 12},
        {std::make_shared<ReconResultsReply>(3), 13},
        {std::make_shared<VehicleMaintenanceNotificationReply>(4), 14},
        {std::make_shared<VehicleMaintenanceNotification2Reply>(5), 15},
    };
    // Each reply writes its result and then its result text, after a header with reply-expected
    // false. decode must hand back the same concrete class with the text and correlation id
    // intact.
    for (Case& c : cases) {
        c.reply->m_result = RESULT_FAILED;
        c.reply->m_resultString = "why";
        const std::string wire = encode(*c.reply, CURRENT_MSG_VER);
        EXPECT_EQ(hex(wire),
                  hex(WireBytes()
                          .header(CURRENT_MSG_VER, c.type, c.reply->m_correlation_id, false)
                          .i32(1)
                          .str("why")));
        auto back = KPXClientOut::decode(wire);
        ASSERT_EQ(back->m_msgtype, c.type);
        auto* reply = dynamic_cast<Reply*>(back.get());
        ASSERT_NE(reply, nullptr);
        const auto& decoded = *back;
        const auto& sent = *c.reply;
        EXPECT_EQ(typeid(decoded), typeid(sent));
        EXPECT_EQ(reply->m_resultString, "why");
        EXPECT_EQ(reply->m_correlation_id, c.reply->m_correlation_id);
    }
}

// RPC requests write the target, two empty texts and the job id after the head. Only the source
// depends on the peer, and it is present from 1.6.0.0.
TEST(OutMessage, RequestSourceIsGatedAt160) {
    struct Case {
        MsgVer peer;
        bool source;
    } cases[] = {{MsgVer(1, 5, 4, 1), false}, {MSG_VER_1_6_0_0, true}, {V3000, true}};
    for (const Case& c : cases) {
        RPCRequest rpc(7);
        rpc.m_expected_state = STATE_STANDBY;
        rpc.m_source = SOURCE_KLO;
        rpc.m_KPX_job_id = 99;
        rpc.m_target = "t";
        const std::string expected =
            request_head(RPC_REQ, 7, 2, c.source, 3).str("t").str("").str("").i32(99);
        EXPECT_EQ(hex(encode(rpc, c.peer)), hex(expected)) << c.peer.to_string();
    }
}

TEST(OutMessage, StateEnquiryCategoryGate) {
    struct Case {
        MsgVer peer;
        WireBytes wire;
    } cases[] = {
        {V0105, request_head(3, 5, 1, false, 0)},
        {MSG_VER_0_1_0_6, request_head(3, 5, 1, false, 0).i32(2)},
        {CURRENT_MSG_VER, request_head(3, 5, 1, true, 0).i32(2)},
    };
    for (Case& c : cases) {
        StateEnquiryRequest req(5);
        req.set_expected_state("LIVE");
        req.set_category("DR");
        EXPECT_EQ(hex(encode(req, c.peer)), hex(c.wire)) << c.peer.to_string();
    }
    // Both text setters match exactly and case-sensitively. Any other text, including lower case,
    // a trailing space or an empty string, stores 0.
    StateEnquiryRequest req(1);
    const struct {
        const char* text;
        int32_t category;
    } texts[] = {{"PR", 1}, {"DR", 2}, {"PRIMARY", 0}, {"pr", 0}, {"", 0}};
    for (const auto& t : texts) {
        req.set_category(t.text);
        EXPECT_EQ(req.m_category, t.category) << t.text;
    }
    const struct {
        const char* text;
        int32_t state;
    } states[] = {{"LIVE", 1}, {"STANDBY", 2}, {"live", 0}, {"LIVE ", 0}};
    for (const auto& s : states) {
        req.set_expected_state(s.text);
        EXPECT_EQ(req.m_expected_state, s.state) << s.text;
    }
}

// Builds a CreateModifyRequest with most fields set to distinct values, so each position in the
// expected bytes can be told apart.
std::unique_ptr<CreateModifyRequest> make_create_modify() {
    auto made = std::make_unique<CreateModifyRequest>(11);
    CreateModifyRequest& req = *made;
    req.m_pux = "P";
    req.m_sic = "S";
    req.m_domain = 3;
    req.s_iss = "I";
    req.s_create = 1;
    req.s_rebuild = CMDPR_REBUILD;
    req.s_instrument_type = 13;
    req.s_service = "SVC";
    // This is one field of hvn_type 3 and size 4, whose value reads back as the text "9".
    t_dbe_global_field f;
    f.field_number = 22;
    f.hvn_type = 3;
    f.size = 4;
    f.value[0] = 9;
    req.s_fields.push_back(f);
    req.s_reb_constituents = {4, 5};
    req.s_timestamp = 1700000000;
    req.s_apply_ds = 0;
    req.m_KPX_job_id = 77;
    req.m_move = MOVE_COMPLETE;
    return made;
}

WireBytes create_modify_body(bool blank) {
    WireBytes w;
    w.str("P").str("S").u16(3).str("I").i32(0).i32(1);
    for (int i = 0; i < 8; ++i) {
        w.i32(0);
    }
    w.i32(3).i32(0).i32(13).str("SVC");
    w.u32(1).u16(22).u32(4).i32(3).i32(9).u32(0);
    if (blank) {
        w.u8(0);
    }
    w.u16_list({4, 5}).i64(1700000000).i32(0);
    return w;
}

TEST(OutMessage, CreateModifyGates) {
    struct Case {
        MsgVer peer;
        bool source, blank, job, move;
    } cases[] = {
        {MSG_VER_0_1_0_6, false, false, false, false}, {MSG_VER_0_1_0_7, false, false, true, false},
        {MSG_VER_0_1_0_8, false, true, true, false},   {MSG_VER_1_6_0_0, true, true, true, false},
        {MSG_VER_1_7_0_0, true, true, true, true},     {V3000, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer.to_string());
        auto made = make_create_modify();
        CreateModifyRequest& req = *made;
        WireBytes expected = request_head(4, 11, 0, c.source, 0);
        // The source sits inside the head, before the body, while job id and move are appended
        // after it in that order.
        expected.raw(create_modify_body(c.blank));
        if (c.job) {
            expected.i32(77);
        }
        if (c.move) {
            expected.i32(2);
        }
        const std::string wire = encode(req, c.peer);
        EXPECT_EQ(hex(wire), hex(expected));
    }
}

// Reading a truncated message must not throw. Members whose bytes are missing keep what the
// from_wire constructor gave them: an empty constituents list, timestamp -1, s_apply_ds 1 and job
// id 0. The version still comes from the header.
TEST(OutMessage, CreateModifyReadStopsWhereTheBytesEnd) {
    auto req = make_create_modify();
    std::string wire = encode(*req, CURRENT_MSG_VER);
    // Cut right after the field list: the optional tail keeps its new values.
    const size_t tail = 4 + 4 + 4 + 8 + 4 + 4 + 4;
    wire.resize(wire.size() - tail);
    CreateModifyRequest back(from_wire, wire);
    EXPECT_EQ(back.m_msgtype, CREATE_MODIFY_REQ);
    EXPECT_EQ(back.get_version(), CURRENT_MSG_VER);
    ASSERT_EQ(back.s_fields.size(), 1u);
    EXPECT_EQ(back.s_fields[0].value_text(), "9");
    EXPECT_TRUE(back.s_reb_constituents.empty());
    EXPECT_EQ(back.s_timestamp, -1);
    EXPECT_EQ(back.s_apply_ds, 1);
    EXPECT_EQ(back.m_KPX_job_id, 0);
}

TEST(OutMessage, DeleteAndChangeKeyGates) {
    for (const MsgVer& peer : {MSG_VER_0_1_0_6, MSG_VER_0_1_0_7, MSG_VER_1_7_0_0}) {
        SCOPED_TRACE(peer.to_string());
        DeleteRequest del(8);
        del.m_action = DELETE_PURGE;
        del.m_apply_db = true;
        del.m_apply_ds = false;
        del.m_KPX_job_id = 6;
        del.m_move = MOVE_START;
        WireBytes expected = request_head(5, 8, 0, peer >= MSG_VER_1_6_0_0, 0);
        expected.str("").str("").u16(0).i32(3).u8(1).u8(0);
        if (peer >= MSG_VER_0_1_0_7) {
            expected.i32(6);
        }
        if (peer >= MSG_VER_1_7_0_0) {
            expected.i32(1);
        }
        EXPECT_EQ(hex(encode(del, peer)), hex(expected));

        ChangeKeyRequest key(9);
        key.s_key = "NEW";
        key.m_KPX_job_id = 4;
        WireBytes kexp = request_head(6, 9, 0, peer >= MSG_VER_1_6_0_0, 0);
        kexp.str("").str("").u16(0).u8('R').str("NEW");
        if (peer >= MSG_VER_0_1_0_7) {
            kexp.i32(4);
        }
        EXPECT_EQ(hex(encode(key, peer)), hex(kexp));
    }
}

TEST(OutMessage, RecordRetrieveRowWindow) {
    for (const MsgVer& peer : {MSG_VER_0_1_0_6, MSG_VER_0_1_0_7}) {
        RecordRetrieveRequest req(5);
        req.s_rrq_key_value = "K";
        req.u_rrq_key_domain = 2;
        req.u_rrq_request_id = 0xAABBCCDD;
        req.e_rrq_accmode = DB_HVN_ACCESS_NEXT;
        req.b_inc_underlying = true;
        req.s_ret_constituents = {1};
        req.u_row_start = 10;
        req.u_row_count = 20;
        req.m_KPX_job_id = 3;
        WireBytes expected = request_head(7, 5, 0, false, 0);
        expected.u8('R').str("K").u16(2).u32(0xAABBCCDD).i32(3).u8(1).u16_list({1});
        if (peer >= MSG_VER_0_1_0_7) {
            expected.u32(10).u32(20).i32(3);
        }
        EXPECT_EQ(hex(encode(req, peer)), hex(expected)) << peer.to_string();
        EXPECT_EQ(req.u_row_start, peer >= MSG_VER_0_1_0_7 ? 10u : 0u);
        EXPECT_EQ(req.u_row_count, peer >= MSG_VER_0_1_0_7 ? 20u : 0u);
    }
    // The header written for a request of type 7 with identifier 5.
    RecordRetrieveRequest req(5);
    // With reply-expected set, the header's last byte is 01, unlike the replies above.
    EXPECT_EQ(hex(encode(req, CURRENT_MSG_VER).substr(0, 13)),
              "02 02 00 03 07 00 00 00 05 00 00 00 01");
}

TEST(OutMessage, CreateReorgGatesAndFallbacks) {
    struct Case {
        MsgVer peer;
        bool type_job, inactive, trigger;
    } cases[] = {
        {MSG_VER_0_1_0_6, false, false, false},
        {MSG_VER_1_5_4_0, true, true, false},
        {MSG_VER_2_0_0_1, true, true, true},
        {V3000, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer.to_string());
        CreateReorgRequest req(1, REORG_FINISH, "svc", REORG_PARTIAL, 1234, REORG_TRIGGER_MANUAL);
        req.m_KPX_job_id = 8;
        WireBytes expected = request_head(8, 1, 0, c.peer >= MSG_VER_1_6_0_0, 0);
        expected.i32(1).str("svc");
        if (c.type_job) {
            expected.i32(1).i32(8);
        }
        if (c.inactive) {
            expected.i64(1234);
        }
        if (c.trigger) {
            expected.i32(2);
        }
        EXPECT_EQ(hex(encode(req, c.peer)), hex(expected));
        // After an encode for an older peer, the unsent members are reset on the object: type to
        // REORG_NOT_SET, and inactive_since and the trigger to 0.
        EXPECT_EQ(req.m_type, c.type_job ? REORG_PARTIAL : REORG_NOT_SET);
        EXPECT_EQ(req.m_inactive_since, c.inactive ? 1234 : 0);
        EXPECT_EQ(req.m_createReorgTrigger, c.trigger ? REORG_TRIGGER_MANUAL : 0);
    }
}

TEST(OutMessage, RebuildAndClosingRunGates) {
    for (const MsgVer& peer : {MSG_VER_0_1_0_6, MSG_VER_0_1_0_7}) {
        SCOPED_TRACE(peer.to_string());
        RebuildDBRequest rebuild(2, REBUILD_QUERY, REBUILD_FAST, -5, "S", 999);
        rebuild.s_reb_constituents = {7};
        rebuild.s_reset_seqno = true;
        rebuild.m_KPX_job_id = 1;
        WireBytes expected = request_head(9, 2, 0, false, 0);
        expected.i32(1).i32(1).i32(-5).str("S").u16_list({7}).u8(1);
        if (peer >= MSG_VER_0_1_0_7) {
            expected.i64(999).i32(1);
        }
        EXPECT_EQ(hex(encode(rebuild, peer)), hex(expected));
        EXPECT_EQ(rebuild.m_rebuildFrom, peer >= MSG_VER_0_1_0_7 ? 999 : 0);

        ClosingRunRequest closing(3, CLOSING_RUN_VIEW);
        closing.m_closingRunPUX = "C";
        closing.m_domain = 0x0102;
        closing.m_KPX_job_id = 2;
        WireBytes cexp = request_head(10, 3, 0, false, 0);
        cexp.i32(3).str("C");
        if (peer >= MSG_VER_0_1_0_7) {
            cexp.u16(0x0102).i32(2);
        }
        EXPECT_EQ(hex(encode(closing, peer)), hex(cexp));
        EXPECT_EQ(closing.m_domain, peer >= MSG_VER_0_1_0_7 ? 0x0102 : 0);
    }
}

TEST(OutMessage, RebuildReadFromAnOldWriterEndingAfterTheService) {
    const std::string wire =
        WireBytes().header(MSG_VER_0_1_0_6, 9, 4, true).i32(1).i32(0).i32(0).i32(1).str("S");
    RebuildDBRequest back(from_wire, wire);
    EXPECT_EQ(back.get_version(), MSG_VER_0_1_0_6);
    EXPECT_EQ(back.m_service, "S");
    EXPECT_TRUE(back.s_reb_constituents.empty());
    EXPECT_FALSE(back.s_reset_seqno);
    EXPECT_EQ(back.m_rebuildFrom, 0);
}

TEST(OutMessage, ReadingFollowsTheWritersHeaderVersion) {
    // Written by a 1.6.0.0 side: m_source present, m_move absent, whatever
    // version the reader is given.
    const std::string wire = WireBytes()
                                 .header(MSG_VER_1_6_0_0, 5, 1, true)
                                 .i32(1)
                                 .i32(2)
                                 .str("P")
                                 .str("S")
                                 .u16(1)
                                 .i32(0)
                                 .u8(1)
                                 .u8(1)
                                 .i32(55)
                                 .i32(3);
    auto msg = KPXClientOut::decode(wire);
    auto* del = dynamic_cast<DeleteRequest*>(msg.get());
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->m_source, SOURCE_KPX);
    EXPECT_EQ(del->m_KPX_job_id, 55);
    EXPECT_EQ(del->m_move, MOVE_NONE);
    EXPECT_EQ(del->get_version(), MSG_VER_1_6_0_0);
}

// Each request type must decode to the same class, re-encode to identical bytes and dump identical
// text. This shows that read and write walk the same fields in the same order.
TEST(OutMessage, EveryRequestRoundTripsThroughDecode) {
    std::vector<std::shared_ptr<Message>> messages;
    std::shared_ptr<CreateModifyRequest> cm = make_create_modify();
    messages.push_back(cm);
    auto del = std::make_shared<DeleteRequest>(2);
    del->m_action = DELETE_UNDROP;
    messages.push_back(del);
    auto key = std::make_shared<ChangeKeyRequest>(3);
    key->s_key_type = 'S';
    messages.push_back(key);
    messages.push_back(std::make_shared<RecordRetrieveRequest>(4));
    messages.push_back(
        std::make_shared<CreateReorgRequest>(5, REORG_CANCEL, "x", REORG_FULL, -1, 1));
    messages.push_back(std::make_shared<RebuildDBRequest>(6, 0, 1, 2, "y", 3));
    messages.push_back(std::make_shared<ClosingRunRequest>(7, CLOSING_RUN_SUSPEND));
    auto rpc = std::make_shared<RPCRequest>(8);
    rpc->m_params = "p=1";
    messages.push_back(rpc);
    auto state = std::make_shared<StateEnquiryRequest>(9);
    state->m_source = SOURCE_VUNO;
    messages.push_back(state);
    for (auto& m : messages) {
        SCOPED_TRACE(m->get_msgtype_string());
        // Setting the job id on a type below 4 would make the dump comparison fail, because the
        // decoded copy would show 0.
        if (m->m_msgtype >= 4) {  // only the requests of types 4 to 11 carry it
            m->m_KPX_job_id = 31;
        }
        const std::string wire = encode(*m, CURRENT_MSG_VER);
        auto back = KPXClientOut::decode(wire);
        const auto& decoded = *back;
        const auto& sent = *m;
        EXPECT_EQ(typeid(decoded), typeid(sent));
        EXPECT_EQ(encode(*back, CURRENT_MSG_VER), wire);
        // dump() fills dump_stream(), so it is called on both sides before the texts are compared.
        m->dump();
        back->dump();
        EXPECT_EQ(back->dump_stream().str(), m->dump_stream().str());
    }
}

// An unknown type, whether 0, 16, negative or large, decodes to a plain message of type 0. Its
// correlation id is not taken from the header, and its dump shows only the three base lines.
TEST(OutMessage, UnknownAndShortInputs) {
    for (int32_t type : {0, 16, -1, 1000}) {
        auto msg = KPXClientOut::decode(WireBytes().header(CURRENT_MSG_VER, type, 5, true));
        EXPECT_EQ(msg->m_msgtype, 0) << type;
        EXPECT_EQ(msg->m_correlation_id, 0);
        msg->dump();
        EXPECT_EQ(msg->dump_stream().str(),
                  "m_msgtype: NONE\nm_reply_expected: false\nm_KPX_job_id: 0\n");
    }
    // Empty input gives the same type-0 message instead of throwing.
    EXPECT_EQ(KPXClientOut::decode(std::string())->m_msgtype, 0);
    // A text that runs past the end, followed by another text.
    const std::string cut = WireBytes().header(CURRENT_MSG_VER, 11, 1, true).i32(0).i32(0).u32(50);
    EXPECT_THROW(KPXClientOut::decode(cut), std::out_of_range);
    // A field count no data could hold.
    const std::string huge = WireBytes()
                                 .header(CURRENT_MSG_VER, 4, 1, true)
                                 .raw(std::string(8, '\0'))
                                 .str("")
                                 .str("")
                                 .u16(0)
                                 .str("")
                                 .raw(std::string(52, '\0'))
                                 .str("")
                                 .u32(0xFFFFFFF0u);
    EXPECT_THROW(KPXClientOut::decode(huge), std::length_error);
}

TEST(OutMessage, Dumps) {
    // use_utc fixes the time zone so that the printed times are stable.
    kpxapi_test::use_utc();
    HeartbeatReply heartbeat;
    heartbeat.dump();
    EXPECT_EQ(heartbeat.dump_stream().str(),
              "m_msgtype: HEARTBEAT_REP\nm_reply_expected: false\nm_KPX_job_id: 0\n"
              "m_result: 0\nm_resultString: \n");
    // A second dump clears the stream first, so the text still starts with m_msgtype instead of
    // repeating.
    heartbeat.dump();
    EXPECT_EQ(heartbeat.dump_stream().str().find("m_msgtype"), 0u) << "emptied first";

    CreateReorgRequest reorg(1, REORG_START, "svc", REORG_FULL, -1, REORG_TRIGGER_AUTO);
    reorg.m_source = SOURCE_KPX;
    reorg.m_expected_state = STATE_LIVE;
    reorg.dump();
    // A negative inactive_since is printed raw with an "(invalid time)" label instead of as a
    // date.
    EXPECT_EQ(reorg.dump_stream().str(),
              "m_msgtype: CREATE_REORG_MSG\nm_reply_expected: true\nm_KPX_job_id: 0\n"
              "m_expected_state: LIVE\nm_source: KPX\nm_action: START\nm_service: svc\n"
              "m_type: FULL\nm_inactive_since (invalid time): -1\nm_createReorgTrigger: AUTO\n");

    auto cm = make_create_modify();
    // m_KPX_job_id is printed as an unsigned 32-bit value, so -1 shows as 4294967295.
    cm->m_KPX_job_id = -1;
    cm->dump();
    const std::string text = cm->dump_stream().str();
    for (const char* line :
         {"m_KPX_job_id: 4294967295\n", "m_pux: P\nm_sic: S\nm_domain: 3\ns_iss: I\n",
          "s_rebuild: CMDPR_REBUILD\n", "s_instrument_type: 13\ns_service: SVC\n",
          "s_fields.s_field_array size: 1\n", "s_reb_constituents[0]:4\ns_reb_constituents[1]:5\n",
          "s_timestamp: 2023-11-14 22:13:20\n", "s_apply_ds: 0\nm_move: COMPLETE\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    RecordRetrieveRequest rr(1);
    rr.s_ret_constituents = {6};
    rr.dump();
    // Constituent entries are printed tab-indented. A default request shows access mode
    // DB_HVN_ACCESS_LOOKUP and a zero row window.
    EXPECT_NE(rr.dump_stream().str().find("e_rrq_accmode: DB_HVN_ACCESS_LOOKUP\n"
                                          "b_inc_underlying: false\n\ts_ret_constituents[0]: 6\n"
                                          "u_row_start: 0\nu_row_count: 0\n"),
              std::string::npos);

    // Action 0 prints START, while speed 7 has no name and prints empty. A rebuildFrom of 0 prints
    // as the epoch in UTC.
    RebuildDBRequest rebuild(1, 0, 7, -3, "s", 0);
    rebuild.dump();
    EXPECT_NE(rebuild.dump_stream().str().find("m_action: START\nm_speed: \nm_throttle: -3\n"),
              std::string::npos);
    EXPECT_NE(rebuild.dump_stream().str().find("m_rebuildFrom: 1970-01-01 00:00:00\n"),
              std::string::npos);

    DeleteRequest del(1);
    // Out-of-range values print through the converters' fallbacks: delete action 7 prints DROP,
    // and closing-run action 6 prints empty.
    del.m_action = 7;
    del.dump();
    EXPECT_NE(del.dump_stream().str().find("m_action: DROP\nm_apply_db: false\n"),
              std::string::npos);
    ClosingRunRequest closing(1, 6);
    closing.dump();
    EXPECT_NE(closing.dump_stream().str().find("m_action: \nm_closingRunPUX: \nm_domain: 0\n"),
              std::string::npos);
    // A default ChangeKeyRequest has key type 'R' and an empty key.
    ChangeKeyRequest key(1);
    key.dump();
    EXPECT_NE(key.dump_stream().str().find("s_key_type: R\ns_key: \n"), std::string::npos);
}

}  // namespace
