/*
 * Builds one filled instance of each of a set of inbound message classes, so the round-trip tests
 * can encode and decode them and compare the results. Each sample sets fields away from their
 * defaults, so a field the encoder or decoder drops shows up as a byte or dump mismatch. Distinct
 * correlation ids (11 to 27) tell the samples apart. The surplus-records sample is made from
 * hand-assembled bytes through its from_wire constructor, so it also depends on that decode path.
 * sample_fields supplies the same three fields to the record reply and to the second vehicle
 * maintenance notification.
 */
#include "tests/kpxapi/InMessageSamples.h"

#include <cstring>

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
#include "tests/kpxapi/WireBytes.h"

using namespace KPXAPI;
using namespace KPXAPI::KPXClientIn;

namespace kpxapi_test {

namespace {

// Editable travels only in record replies.
t_dbe_global_field_vector sample_fields(bool editable) {
    // Three fields cover different storage: a value in inline storage, a text in a separate
    // buffer, and a blank field with a negative field number.
    t_dbe_global_field_vector fields(3);
    fields[0].field_number = 1;
    fields[0].hvn_type = 4;
    fields[0].size = 8;
    fields[0].value[0] = 42;
    fields[1].field_number = 2;
    fields[1].hvn_type = 18;
    fields[1].size = 16;
    // The five bytes carry no terminator, so the length 5 passed to set_buffer is the only bound
    // on the text.
    unsigned char* text = new unsigned char[5];
    std::memcpy(text, "hello", 5);
    fields[1].set_buffer(text, 5);
    // Setting one subfield marker means the subfield_mod array is not left entirely at its
    // defaults.
    fields[1].subfield_mod[3] = C_HVN_SUBFIELD_UNCHANGED;
    fields[2].field_number = -7;
    fields[2].hvn_type = 12;
    fields[2].size = 1;
    fields[2].blank = true;
    // Only the last field takes the flag; a default field reads back as editable in the
    // record-reply test. With false, the record reply's non-editable list holds one position, 2.
    fields[2].editable = editable;
    return fields;
}

}  // namespace

// Samples are pushed in a fixed order; tests loop over all of them, and SCOPED_TRACE names the
// failing type.
std::vector<InMessageSample> in_message_samples() {
    std::vector<InMessageSample> samples;
    samples.push_back({std::make_shared<HeartbeatRequest>("handler-1")});

    auto reg = std::make_shared<RegistrationRequest>(11);
    reg->m_service = {"S1", "S2"};
    reg->m_state = STATE_LIVE;
    reg->m_mode = MODE_STAGING;
    reg->m_schemaVersion = "4.1";
    reg->m_handler = "H";
    reg->m_handlerType = HANDLER_DQO;
    reg->m_filter = "F*";
    reg->m_dqoFilter = "D*";
    reg->m_domain = {1, 2};
    reg->m_resendKP = true;
    reg->m_resendKPFrom = 1600000000;
    reg->m_klofilter = FILTERBYPASS;
    reg->m_enable_migration = true;
    reg->m_headendVersions = {{"core", "1.2"}};
    samples.push_back({reg});

    auto state = std::make_shared<StateEnquiryReply>(12);
    state->m_state = STATE_STANDBY;
    samples.push_back({state});
    // The three reply subclasses are set up through the base pointer, so the shared UtilityReply
    // fields get the same values and are encoded by each subclass.
    for (auto utility : {std::shared_ptr<UtilityReply>(std::make_shared<CreateModifyReply>(13)),
                         std::shared_ptr<UtilityReply>(std::make_shared<DeleteReply>(14)),
                         std::shared_ptr<UtilityReply>(std::make_shared<ChangeKeyReply>(15))}) {
        utility->s_dri_chg_pux = 1;
        utility->s_dri_old_pux = "OLD";
        utility->s_dri_old_sym = "SYM";
        utility->s_dri_old_rectype = 3;
        samples.push_back({utility});
    }
    // A non-success result with a text checks that the reply header survives alongside the field
    // list.
    auto record = std::make_shared<RecordRetrieveReply>(16);
    record->m_result = RESULT_RECORD_NOT_FOUND;
    record->m_resultString = "nothing";
    record->m_pux = "PUX";
    record->m_domain = 9;
    record->s_fields = sample_fields(false);
    samples.push_back({record});
    auto reorg = std::make_shared<CreateReorgReply>(17);
    // The value goes through set_result, which also rewrites m_result and m_resultString, rather
    // than being assigned directly.
    reorg->set_result(REORG_FINISH);
    samples.push_back({reorg});
    samples.push_back({std::make_shared<RebuildDBReply>(18)});
    samples.push_back({std::make_shared<ClosingRunReply>(19)});
    samples.push_back({std::make_shared<RPCReply>(20)});
    samples.push_back({std::make_shared<IFFMRequest>(21, "iffm details")});
    samples.push_back({std::make_shared<OTFCRequest>(22, "otfc details")});

    // Body layout, as also used in SurplusRecordLists: service "SVC", a 64-bit record count of 2,
    // then two (16-bit domain, text PUX) pairs, (1,"A") and (2,"B"), and a job id of 5.
    const std::string surplus_wire = WireBytes()
                                         .header(CURRENT_MSG_VER, SURPLUS_RECORDS_REQ, 23, true)
                                         .str("SVC")
                                         .u64(2)
                                         .u16(1)
                                         .str("A")
                                         .u16(2)
                                         .str("B")
                                         .i32(5);
    samples.push_back({std::make_shared<SurplusRecordsRequest>(from_wire, surplus_wire)});

    // The two filters differ: f1 sets filter, domain and KLO filter, while f2 sets only a DQO
    // filter. m_resendKPFrom is negative.
    auto multi = std::make_shared<MultiServiceRegistrationRequest>(24);
    multi->m_handler = "MH";
    multi->m_state = STATE_LIVE;
    multi->m_resendKPFrom = -1;
    multi->m_schemaVersion = "1";
    serviceFilter f1;
    f1.m_service = "A";
    f1.m_filter = "a*";
    f1.m_domain = {3};
    f1.m_kloFilter = FILTERMATCH;
    serviceFilter f2;
    f2.m_service = "B";
    f2.m_dqoFilter = "b*";
    multi->m_serviceFilters = {f1, f2};
    multi->m_enable_migration = true;
    multi->m_headendVersions = {{"x", "1"}, {"y", "2"}};
    samples.push_back({multi});

    PUXDomainLastUpdateDate dated;
    dated.m_pux = "I";
    dated.m_domain = 4;
    dated.m_lastup_date_date = "2021-02-03";
    // Arguments in order: correlation id, dropped list (one pair), created list (two pairs),
    // inactive dated list, service, job id.
    samples.push_back({std::make_shared<ReconResultsRequest>(
        25, std::vector<PUXDomainPair>{{"D", 1}}, std::vector<PUXDomainPair>{{"C", 2}, {"E", 3}},
        std::vector<PUXDomainLastUpdateDate>{dated}, "svc", 6)});
    samples.push_back(
        {std::make_shared<VehicleMaintenanceNotificationRequest>(26, "note", "svc", 7)});
    // Target and type are set because, at CURRENT_MSG_VER, they are written. The gate test shows
    // they are read only from MSG_VER_1_8_0_4 on.
    auto vm2 =
        std::make_shared<VehicleMaintenanceNotification2Request>(27, sample_fields(true), "svc", 8);
    vm2->m_vmtarget = VM_TARGET_PILO;
    vm2->m_vmtype = VM_TYPE_CLOSING_RUN_NOTIFICATION;
    samples.push_back({vm2});
    return samples;
}

}  // namespace kpxapi_test
