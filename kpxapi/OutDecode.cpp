// Decoding of sent-kind messages from bytes (handlers' side of the protocol;
// the process itself only writes these).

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

namespace KPXAPI {
namespace KPXClientOut {

std::shared_ptr<Message> decode(const std::string& bytes) {
    // A bare Message reads only the header to get the type code; the same bytes then go whole to
    // the chosen class, which reads them again.
    const Message header(from_wire, bytes);
    switch (header.m_msgtype) {
        // Codes 1, 2 and 12 to 15 go to the ReplyOf aliases, so they share Reply's result-and-text
        // layout.
        case HEARTBEAT_REP:
            return std::make_shared<HeartbeatReply>(from_wire, bytes);
        case REGISTRATION_REP:
            return std::make_shared<RegistrationReply>(from_wire, bytes);
        case STATE_ENQUIRY_REQ:
            return std::make_shared<StateEnquiryRequest>(from_wire, bytes);
        case CREATE_MODIFY_REQ:
            return std::make_shared<CreateModifyRequest>(from_wire, bytes);
        case DELETE_RECORD_REQ:
            return std::make_shared<DeleteRequest>(from_wire, bytes);
        case CHANGE_KEY_REQ:
            return std::make_shared<ChangeKeyRequest>(from_wire, bytes);
        // For bytes whose header holds code 7, the result is a RecordRetrieveRequest, handed back
        // through the base Message pointer.
        case RECORD_REQUEST_REQ:
            return std::make_shared<RecordRetrieveRequest>(from_wire, bytes);
        case CREATE_REORG_MSG:
            return std::make_shared<CreateReorgRequest>(from_wire, bytes);
        case REBUILD_DB_REQ:
            return std::make_shared<RebuildDBRequest>(from_wire, bytes);
        case CLOSING_RUN_REQ:
            return std::make_shared<ClosingRunRequest>(from_wire, bytes);
        case RPC_REQ:
            return std::make_shared<RPCRequest>(from_wire, bytes);
        case SURPLUS_RECORDS_REP:
            return std::make_shared<SurplusRecordsReply>(from_wire, bytes);
        case RECON_RESULTS_REP:
            return std::make_shared<ReconResultsReply>(from_wire, bytes);
        case VEHICLE_MAINTENANCE_NOTIFICATION_REP:
            return std::make_shared<VehicleMaintenanceNotificationReply>(from_wire, bytes);
        case VEHICLE_MAINTENANCE_NOTIFICATION2_REP:
            return std::make_shared<VehicleMaintenanceNotification2Reply>(from_wire, bytes);
        // An unknown code is built from zeros, not from the bytes, so its correlation is 0 and its
        // type code is 0 even when the bytes carried another code; for example, 99 gives type 0.
        default:
            return std::make_shared<Message>(0, 0, false, 0);
    }
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
