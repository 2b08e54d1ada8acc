/*
 * Checks KPXClientIn::decode against the shared samples and against bytes built by hand with
 * WireBytes. The tests cover round trips, truncation at every length, unknown codes that fall back
 * to a bare Message, and texts kept byte for byte. They also cover fields that are read only when
 * the sender's version reaches a gate, bad counts and positions in lists, and the exact dump text.
 * encode, hex and as come from the test helpers: hex makes byte mismatches readable, and as gives
 * the decoded message as the expected class. The dump tests call dump() and then read
 * dump_stream().str().
 */
#include <gtest/gtest.h>

#include <functional>

#include "kpxapi/ActionReply.h"
#include "kpxapi/HeartbeatRequest.h"
#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/NoticeRequest.h"
#include "kpxapi/ReconResultsRequest.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RegistrationRequest.h"
#include "kpxapi/StateEnquiryReply.h"
#include "kpxapi/SurplusRecordsRequest.h"
#include "kpxapi/UtilityReply.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "tests/kpxapi/InMessageSamples.h"
#include "tests/kpxapi/WireBytes.h"

using namespace KPXAPI;
using namespace KPXAPI::KPXClientIn;
using kpxapi_test::as;
using kpxapi_test::encode;
using kpxapi_test::hex;
using kpxapi_test::WireBytes;

namespace {

// For each sample: encode at the current version, decode, and check that class, header fields,
// re-encoded bytes and dump text all match. Bytes appended after the body are then decoded and
// must not change the result.
TEST(InMessage, EveryTypeCodeDecodesIntoItsClassAndWritesBackTheSameBytes) {
    for (const auto& sample : kpxapi_test::in_message_samples()) {
        SCOPED_TRACE(sample.message->get_msgtype_string());
        const std::string wire = encode(*sample.message, CURRENT_MSG_VER);
        std::shared_ptr<Message> back = KPXClientIn::decode(wire);
        const Message& decoded = *back;
        const Message& sent = *sample.message;
        // typeid of a reference to a polymorphic object gives its dynamic class, so the decoder
        // must build the subclass, not just a Message with the right code.
        EXPECT_EQ(typeid(decoded), typeid(sent));
        EXPECT_EQ(back->m_msgtype, sample.message->m_msgtype);
        EXPECT_EQ(back->m_correlation_id, sample.message->m_correlation_id);
        EXPECT_EQ(back->m_reply_expected, sample.message->m_reply_expected);
        EXPECT_EQ(hex(encode(*back, CURRENT_MSG_VER)), hex(wire));
        // Both dumps are made before their streams are compared.
        sample.message->dump();
        back->dump();
        EXPECT_EQ(back->dump_stream().str(), sample.message->dump_stream().str());
        // Bytes after the last field change nothing.
        std::shared_ptr<Message> padded = KPXClientIn::decode(wire + std::string(7, '\x55'));
        EXPECT_EQ(hex(encode(*padded, CURRENT_MSG_VER)), hex(wire));
    }
}

// Each prefix shorter than the full encoding must either decode to a message that can be dumped,
// or throw out_of_range or length_error. Any other exception, or a crash, fails the test. The full
// length is left to the round-trip test.
TEST(InMessage, EveryCutOfEveryMessageDecodesOrFailsCleanly) {
    for (const auto& sample : kpxapi_test::in_message_samples()) {
        const std::string wire = encode(*sample.message, CURRENT_MSG_VER);
        for (size_t n = 0; n < wire.size(); ++n) {
            try {
                std::shared_ptr<Message> msg = KPXClientIn::decode(wire.substr(0, n));
                msg->dump();
            } catch (const std::out_of_range&) {
            } catch (const std::length_error&) {
            }
        }
    }
}

// Inputs: empty bytes, a version followed by only two bytes, a code with a body, zero and negative
// codes, and a large code under an old version. Each yields a plain Message with a zeroed header.
TEST(InMessage, UnknownCodesAndShortBytesGiveABareMessage) {
    const std::string inputs[] = {
        "",
        WireBytes().ver(MsgVer(1, 0, 0, 0)).u16(1),
        WireBytes().header(CURRENT_MSG_VER, 19, 4, true).str("x"),
        WireBytes().header(CURRENT_MSG_VER, 0, 4, true),
        WireBytes().header(CURRENT_MSG_VER, -1, 4, true),
        WireBytes().header(MsgVer(1, 0, 0, 0), 1000, 4, true),
    };
    for (const std::string& input : inputs) {
        std::shared_ptr<Message> msg = KPXClientIn::decode(input);
        const Message& decoded = *msg;
        EXPECT_EQ(typeid(decoded), typeid(Message)) << hex(input);
        EXPECT_EQ(msg->m_msgtype, 0);
        EXPECT_EQ(msg->m_correlation_id, 0);
        EXPECT_FALSE(msg->m_reply_expected);
        EXPECT_EQ(msg->get_version(), CURRENT_MSG_VER);
        msg->dump();
        EXPECT_EQ(msg->dump_stream().str(), "m_msgtype: NONE\nm_reply_expected: false\n");
    }
}

TEST(InMessage, HeaderOnlyHeartbeatKeepsTheSendersHeader) {
    const MsgVer sender(1, 8, 0, 7);
    auto msg = KPXClientIn::decode(WireBytes().header(sender, 1, 77, false));
    auto heartbeat = as<HeartbeatRequest>(msg);
    EXPECT_EQ(heartbeat->m_handler, "");
    EXPECT_EQ(heartbeat->get_version(), sender);
    EXPECT_EQ(heartbeat->get_version().as_uint(), sender.as_uint());
    EXPECT_EQ(heartbeat->m_correlation_id, 77);
    EXPECT_FALSE(heartbeat->m_reply_expected);
}

TEST(InMessage, TextsAreKeptAsBytes) {
    // Explicit length 26 keeps the embedded NUL and the 0xff byte: 23 visible characters, a space,
    // NUL and 0xff. Round trip and dump must pass these bytes through unchanged, with % sequences
    // not interpreted.
    const std::string name("%s%n%x ../../etc/passwd \0\xff", 26);
    HeartbeatRequest heartbeat(name);
    auto msg = KPXClientIn::decode(encode(heartbeat, CURRENT_MSG_VER));
    auto back = as<HeartbeatRequest>(msg);
    EXPECT_EQ(back->m_handler, name);
    back->dump();
    EXPECT_EQ(back->dump_stream().str(),
              "m_msgtype: HEARTBEAT_REQ\nm_reply_expected: true\nm_handler: " + name + "\n");
}

// A body that stops early leaves the later fields at defaults. In the reorg reply here, result 4
// is read as RESULT_RECORD_DELETED and the missing result string stays empty.
TEST(InMessage, ReplyBodiesEndingEarly) {
    // A reorganisation reply that ends after its result.
    auto msg = KPXClientIn::decode(WireBytes().header(CURRENT_MSG_VER, 8, 3, false).i32(4));
    auto reorg = as<CreateReorgReply>(msg);
    EXPECT_EQ(reorg->m_result, RESULT_RECORD_DELETED);
    EXPECT_EQ(reorg->m_resultString, "");

    // A declared length of 1000 with 10 bytes left gives those 10 bytes...
    const std::string ten =
        WireBytes().header(CURRENT_MSG_VER, 12, 3, false).u32(1000).raw("0123456789");
    EXPECT_EQ(as<IFFMRequest>(KPXClientIn::decode(ten))->m_details, "0123456789");
    // ...but a further text after it cannot be read: no message at all.
    const std::string two_texts =
        WireBytes().header(CURRENT_MSG_VER, 17, 3, false).u32(1000).raw("0123456789");
    // Unlike the cut-prefix test, this text overrun escapes decode as out_of_range instead of
    // ending the message.
    EXPECT_THROW(KPXClientIn::decode(two_texts), std::out_of_range);
}

TEST(InMessage, ResultNamesAndSoapTexts) {
    // For result code 5, the dump's lookup gives one text and get_result_text gives another,
    // "Unknown". A known code such as RESULT_RECORD_NOT_FOUND maps to its name.
    Reply reply(5, 0);
    reply.m_result = 5;
    reply.dump();
    EXPECT_EQ(reply.dump_stream().str(),
              "m_msgtype: NONE\nm_reply_expected: false\nm_result: Unknow Result Type\n"
              "m_resultString: \n");
    EXPECT_EQ(reply.get_result_text(), "Unknown");
    reply.m_result = RESULT_RECORD_NOT_FOUND;
    EXPECT_EQ(reply.get_result_text(), "RecordNotFound");
}

// Each case presets RESULT_FAILED and "before", then calls set_result. m_result must always end as
// RESULT_SUCCESS. The text changes only for codes the class maps (for example 0, 1 and 5 for the
// closing-run reply), and stays "before" otherwise.
TEST(InMessage, ActionReplyResultSetters) {
    struct Case {
        std::function<std::string(int32_t)> set;
        int32_t code;
        const char* text;
    };
    // The generic lambda captures the reply's shared_ptr by value, so std::function can copy the
    // closure, and mutable lets it call set_result.
    const auto run = [](auto reply) {
        return [reply](int32_t code) mutable {
            reply->m_result = RESULT_FAILED;
            reply->m_resultString = "before";
            reply->set_result(code);
            EXPECT_EQ(reply->m_result, RESULT_SUCCESS);
            return reply->m_resultString;
        };
    };
    const Case cases[] = {
        {run(std::make_shared<CreateReorgReply>(1)), 0, "Create REORG processing started"},
        {run(std::make_shared<CreateReorgReply>(1)), 2, "Create REORG processing cancelled"},
        {run(std::make_shared<CreateReorgReply>(1)), 3, "before"},
        {run(std::make_shared<RebuildDBReply>(1)), 1, "OVT_REBUILD_RUNNING"},
        {run(std::make_shared<RebuildDBReply>(1)), -1, "before"},
        {run(std::make_shared<ClosingRunReply>(1)), 0, "closing run invoked"},
        {run(std::make_shared<ClosingRunReply>(1)), 1, "closing run invoked"},
        {run(std::make_shared<ClosingRunReply>(1)), 5, "closing run suspended"},
        {run(std::make_shared<ClosingRunReply>(1)), 7, "before"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(c.code), c.text) << c.code;
    }
}

// Builds a record-retrieve reply (code 7, correlation id 9) with result 0, empty text, PUX "PUX",
// domain 4 and n fields. Field i carries value i*10. Senders at or above MSG_VER_0_1_0_8 add one
// byte per field.
WireBytes record_reply(const MsgVer& sender, int fields) {
    WireBytes w;
    w.header(sender, 7, 9, false).i32(0).str("").str("PUX").u16(4).u32(fields);
    for (int i = 0; i < fields; ++i) {
        w.u16(static_cast<uint16_t>(i)).u32(4).i32(3).i32(i * 10).u32(0);
        if (sender >= MSG_VER_0_1_0_8) {
            w.u8(0);
        }
    }
    return w;
}

// Each tail is the non-editable list after the fields: a 32-bit count, then 32-bit positions. Only
// a well-formed list is applied. A bad position or a count past the data leaves all three fields
// editable, even the valid position 0, and reports the error in m_resultString. A missing list is
// silent.
TEST(InMessage, RecordReplyNonEditablePositions) {
    struct Case {
        const char* name;
        MsgVer sender;
        WireBytes tail;
        std::vector<bool> editable;
        bool reported;
    } cases[] = {
        {"list (2, 0)",
         CURRENT_MSG_VER,
         WireBytes().u32(2).i32(2).i32(0),
         {false, true, false},
         false},
        {"empty list", CURRENT_MSG_VER, WireBytes().u32(0), {true, true, true}, false},
        {"sender below the gate",
         MsgVer(0, 1, 0, 4),
         WireBytes().u32(1).i32(1),
         {true, true, true},
         false},
        {"position at the end",
         CURRENT_MSG_VER,
         WireBytes().u32(2).i32(0).i32(3),
         {true, true, true},
         true},
        {"negative position",
         CURRENT_MSG_VER,
         WireBytes().u32(1).i32(-1),
         {true, true, true},
         true},
        {"count beyond the data",
         CURRENT_MSG_VER,
         WireBytes().u32(1000).i32(1),
         {true, true, true},
         true},
        {"list missing", CURRENT_MSG_VER, WireBytes(), {true, true, true}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireBytes wire = record_reply(c.sender, 3);
        wire.raw(c.tail);
        auto msg = KPXClientIn::decode(wire);
        auto reply = as<RecordRetrieveReply>(msg);
        ASSERT_EQ(reply->s_fields.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(reply->s_fields[i].editable, c.editable[i]) << i;
            EXPECT_EQ(reply->s_fields[i].value_text(), std::to_string(i * 10));
        }
        // Even when a list problem is reported, m_result stays RESULT_SUCCESS, so callers see the
        // problem only in the text.
        EXPECT_EQ(reply->m_result, RESULT_SUCCESS);
        if (c.reported) {
            EXPECT_EQ(reply->m_resultString.rfind("Exception caught in KPXAPI "
                                                  "RecordRetrieveReply::serialise_helper(), "
                                                  "exception type : std::",
                                                  0),
                      0u)
                << reply->m_resultString;
            EXPECT_NE(reply->m_resultString.find(", when deserialising, PUX: PUX, Domain: 4"),
                      std::string::npos);
        } else {
            EXPECT_EQ(reply->m_resultString, "");
        }
    }
}

// Fields 1 and 3 are non-editable, so the last 12 bytes are count 2 and positions 1 and 3, each
// little-endian.
TEST(InMessage, RecordReplyWritesItsNonEditableFields) {
    RecordRetrieveReply reply(3);
    reply.m_pux = "P";
    reply.s_fields.resize(4);
    reply.s_fields[1].editable = false;
    reply.s_fields[3].editable = false;
    const std::string wire = encode(reply, CURRENT_MSG_VER);
    EXPECT_EQ(hex(wire.substr(wire.size() - 12)), "02 00 00 00 01 00 00 00 03 00 00 00");
    auto back = as<RecordRetrieveReply>(KPXClientIn::decode(wire));
    EXPECT_TRUE(back->s_fields[0].editable);
    EXPECT_FALSE(back->s_fields[1].editable);
    EXPECT_FALSE(back->s_fields[3].editable);
    // A peer below the gate gets no list.
    EXPECT_EQ(encode(reply, MsgVer(0, 1, 0, 4)).size() + 12 + 4, wire.size());
}

// Surplus-records body (code 14): service, a 64-bit count, (domain, PUX) pairs, and then a job id
// from a gated version on.
TEST(InMessage, SurplusRecordLists) {
    const auto surplus = [](const MsgVer& sender, uint64_t count) {
        WireBytes w;
        w.header(sender, 14, 1, true).str("SVC").u64(count);
        return w;
    };
    {
        WireBytes w = surplus(CURRENT_MSG_VER, 2);
        w.u16(1).str("A").u16(2).str("B").i32(66);
        auto req = as<SurplusRecordsRequest>(KPXClientIn::decode(w));
        ASSERT_EQ(req->get_surplus_records().size(), 2u);
        EXPECT_EQ(req->get_surplus_records()[1].m_pux, "B");
        EXPECT_EQ(req->get_surplus_records()[1].m_domain, 2);
        EXPECT_EQ(req->get_KPX_job_id(), 66);
        EXPECT_EQ(req->get_service(), "SVC");
        EXPECT_FALSE(req->get_failure());
        req->dump();
        EXPECT_EQ(req->dump_stream().str(),
                  "m_msgtype: SURPLUS_RECORDS_REQ\nm_reply_expected: true\n"
                  "this->m_surplus_records: m_pux: A m_domain: 1, m_pux: B m_domain: 2, \n"
                  "m_service: SVC\nm_failure: false\nm_KPX_job_id: 66\n");
    }
    {
        // Sender MSG_VER_0_1_0_6 is below the job-id gate, so the 66 in the bytes is ignored and
        // the job id stays 0.
        WireBytes w = surplus(MSG_VER_0_1_0_6, 1);
        w.u16(1).str("A").i32(66);
        EXPECT_EQ(as<SurplusRecordsRequest>(KPXClientIn::decode(w))->get_KPX_job_id(), 0);
    }
    {
        // 2^40 records: failure, and the next field is read right after the count.
        WireBytes w = surplus(CURRENT_MSG_VER, uint64_t{1} << 40);
        w.i32(66);
        auto req = as<SurplusRecordsRequest>(KPXClientIn::decode(w));
        EXPECT_TRUE(req->get_failure());
        EXPECT_TRUE(req->get_surplus_records().empty());
        EXPECT_EQ(req->get_KPX_job_id(), 66);
    }
    {
        // A record text that runs past the end: failure, the records read are kept.
        WireBytes w = surplus(CURRENT_MSG_VER, 2);
        // The second PUX declares 500 bytes but two remain. The text takes "xy" without setting
        // failure.
        w.u16(1).str("A").u16(2).u32(500).raw("xy");
        auto req = as<SurplusRecordsRequest>(KPXClientIn::decode(w));
        EXPECT_FALSE(req->get_failure()) << "the text takes what is there";
        ASSERT_EQ(req->get_surplus_records().size(), 2u);
        EXPECT_EQ(req->get_surplus_records()[1].m_pux, "xy");
    }
}

// Recon body (code 16): service, then dropped, created and inactive-dated lists, each with a
// 64-bit count. The date is sent only from MSG_VER_1_5_4_1; older senders get "0000-00-00". A job
// id follows.
TEST(InMessage, ReconResultsLists) {
    const auto recon = [](const MsgVer& sender) {
        WireBytes w;
        w.header(sender, 16, 1, false)
            .str("S")
            .u64(1)
            .u16(1)
            .str("D")
            .u64(0)
            .u64(1)
            .u16(3)
            .str("I");
        if (sender >= MSG_VER_1_5_4_1) {
            w.str("2023-05-06");
        }
        return w.i32(12);
    };
    auto old_sender = as<ReconResultsRequest>(KPXClientIn::decode(recon(MSG_VER_1_5_4_0)));
    ASSERT_EQ(old_sender->get_Inactive_dated_records().size(), 1u);
    EXPECT_EQ(old_sender->get_Inactive_dated_records()[0].m_lastup_date_date, "0000-00-00");
    EXPECT_EQ(old_sender->get_KPX_job_id(), 12);
    auto new_sender = as<ReconResultsRequest>(KPXClientIn::decode(recon(MSG_VER_1_5_4_1)));
    EXPECT_EQ(new_sender->get_Inactive_dated_records()[0].m_lastup_date_date, "2023-05-06");
    EXPECT_EQ(new_sender->get_Dropped_records()[0].m_pux, "D");
    EXPECT_TRUE(new_sender->get_Created_records().empty());
    EXPECT_FALSE(new_sender->get_failure());

    // A hostile count in the middle list: failure, the others still read.
    auto hostile =
        as<ReconResultsRequest>(KPXClientIn::decode(WireBytes()
                                                        .header(CURRENT_MSG_VER, 16, 1, false)
                                                        .str("S")
                                                        .u64(0)
                                                        .u64(~uint64_t{0})
                                                        .u64(0)
                                                        .i32(5)));
    EXPECT_TRUE(hostile->get_failure());
    EXPECT_EQ(hostile->get_KPX_job_id(), 5);
}

// The dump prints each list's size but at most its first 10 entries, tab-indented, so entry 10 of
// 25 is absent.
TEST(InMessage, ReconDumpShowsTheFirstTenRecords) {
    std::vector<PUXDomainPair> dropped(25);
    for (size_t i = 0; i < dropped.size(); ++i) {
        dropped[i].m_pux = "R" + std::to_string(i);
        dropped[i].m_domain = static_cast<uint16_t>(i);
    }
    std::vector<PUXDomainLastUpdateDate> inactive(1);
    inactive[0].m_pux = "Q";
    inactive[0].m_lastup_date_date = "2020-01-02";
    ReconResultsRequest req(1, dropped, {}, inactive, "svc", 9);
    req.dump();
    const std::string text = req.dump_stream().str();
    EXPECT_NE(text.find("m_service: svc\nm_failure: false\nm_KPX_job_id: 9\n"
                        "m_Dropped_records.size(): 25\n\tm_Dropped_records first 10 records: \n"
                        "\tm_Dropped_records[0]: m_pux: R0, m_domain: 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("\tm_Dropped_records[9]: m_pux: R9, m_domain: 9\n"
                        "m_Created_records.size(): 0\n"
                        "m_Inactive_dated_records.size(): 1\n"
                        "\tm_Inactive_dated_records[0]: m_pux: Q, m_domain: 0, "
                        "m_lastup_date_date: 2020-01-02\n"),
              std::string::npos);
    EXPECT_EQ(text.find("m_Dropped_records[10]"), std::string::npos);
}

TEST(InMessage, VehicleMaintenanceTargetAndTypeGate) {
    // Code 18 body: one field, service "SVC", job id 4, then target 2 and type 1.
    const auto wire = [](const MsgVer& sender) {
        return WireBytes()
            .header(sender, 18, 2, false)
            .u32(1)
            .u16(5)
            .u32(1)
            .i32(12)
            .u8(1)
            .u32(0)
            .u8(0)
            .str("SVC")
            .i32(4)
            .i32(2)
            .i32(1);
    };
    auto old_sender =
        as<VehicleMaintenanceNotification2Request>(KPXClientIn::decode(wire(MsgVer(1, 8, 0, 3))));
    EXPECT_EQ(old_sender->m_vmtarget, 0);
    EXPECT_EQ(old_sender->m_vmtype, 0);
    EXPECT_EQ(old_sender->m_service, "SVC");
    EXPECT_EQ(old_sender->m_KPX_job_id, 4);
    auto new_sender =
        as<VehicleMaintenanceNotification2Request>(KPXClientIn::decode(wire(MSG_VER_1_8_0_4)));
    EXPECT_EQ(new_sender->m_vmtarget, VM_TARGET_KPX);
    EXPECT_EQ(new_sender->m_vmtype, VM_TYPE_CLOSING_RUN_NOTIFICATION);
    ASSERT_EQ(new_sender->s_fields.size(), 1u);
    EXPECT_EQ(new_sender->s_fields[0].value_text(), "true");
    new_sender->dump();
    // The first 155 characters cover the header lines up to the type, leaving out the field dump.
    EXPECT_EQ(new_sender->dump_stream().str().substr(0, 155),
              "m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION2_REQ\nm_reply_expected: false\n"
              "m_service: SVC\nm_KPX_job_id: 4\nm_vmtarget: KPX\nm_vmtype: "
              "CLOSING_RUN_NOTIFICATION\n");
}

// Exact dump text for several classes. The delete reply lists all its counters, and its old record
// type -1 prints as 4294967295. The OTFC dump leaves out its details, while the first vehicle
// maintenance notification includes its note. An empty field list still prints its size and start
// and end markers.
TEST(InMessage, Dumps) {
    StateEnquiryReply state(1);
    state.m_state = STATE_STANDBY;
    state.m_resultString = "ok";
    state.dump();
    EXPECT_EQ(state.dump_stream().str(),
              "m_msgtype: STATE_ENQUIRY_REP\nm_reply_expected: false\nm_result: SUCCESS\n"
              "m_resultString: ok\nm_state: STANDBY\n");

    DeleteReply del(2);
    del.s_dri_deleted = 1;
    del.s_dri_old_pux = "OLD";
    del.s_dri_old_rectype = -1;
    del.dump();
    EXPECT_EQ(del.dump_stream().str(),
              "m_msgtype: DELETE_RECORD_REP\nm_reply_expected: false\nm_result: SUCCESS\n"
              "m_resultString: \ns_dri_created: 0\ns_dri_closed: 0\ns_dri_deleted: 1\n"
              "s_dri_dropped: 0\ns_dri_undeleted: 0\ns_dri_chg_pux: 0\ns_dri_chg_sic: 0\n"
              "s_dri_old_pux: OLD\ns_dri_old_sym: \ns_dri_chg_rectype: 0\n"
              "s_dri_old_rectype: 4294967295\n");

    OTFCRequest otfc(3, "details");
    otfc.dump();
    EXPECT_EQ(otfc.dump_stream().str(), "m_msgtype: OTFC_REQ\nm_reply_expected: false\n");

    VehicleMaintenanceNotificationRequest vm(4, "note", "svc", 8);
    vm.dump();
    EXPECT_EQ(vm.dump_stream().str(),
              "m_msgtype: VEHICLE_MAINTENANCE_NOTIFICATION_REQ\nm_reply_expected: false\n"
              "m_notification: note\nm_service: svc\nm_KPX_job_id: 8\n");

    RecordRetrieveReply record(5);
    record.m_pux = "P";
    record.m_domain = 7;
    record.dump();
    EXPECT_EQ(record.dump_stream().str(),
              "m_msgtype: RECORD_REQUEST_REP\nm_reply_expected: false\nm_result: SUCCESS\n"
              "m_resultString: \nm_pux: P\nm_domain: 7\ns_fields.s_field_array size: 0\n"
              "s_fields.s_field_array start:\ns_fields.s_field_array end\n");
}

}  // namespace
