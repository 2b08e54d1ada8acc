// Decoding of a received message body into the class of its type code.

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
#include "kpxapi/WireReader.h"

namespace KPXAPI {
namespace KPXClientIn {

// Picks the message class from the type code and lets its from_wire constructor parse the body.
// The caller sees only the Message base and recognises the class by its type. Nothing here checks
// the body length beyond the type; the chosen constructor handles the rest.
std::shared_ptr<Message> decode(const std::string& body) {
    // The type code is all the header says about the class; the chosen
    // class reads the whole header itself. Bytes too short for a type code
    // leave it 0.
    t_msgtype type = 0;
    // The type code is read at byte offset 4 of the body through a temporary reader, so no shared
    // position moves.
    WireReader(body, 4).value(type);
    // Each case sends one type code to one class. A new message type needs a case here as well as
    // its class, or it falls to the default.
    switch (type) {
        case HEARTBEAT_REQ:
            return std::make_shared<HeartbeatRequest>(from_wire, body);
        case REGISTRATION_REQ:
            return std::make_shared<RegistrationRequest>(from_wire, body);
        case STATE_ENQUIRY_REP:
            return std::make_shared<StateEnquiryReply>(from_wire, body);
        case CREATE_MODIFY_REP:
            return std::make_shared<CreateModifyReply>(from_wire, body);
        case DELETE_RECORD_REP:
            return std::make_shared<DeleteReply>(from_wire, body);
        case CHANGE_KEY_REP:
            return std::make_shared<ChangeKeyReply>(from_wire, body);
        case RECORD_REQUEST_REP:
            return std::make_shared<RecordRetrieveReply>(from_wire, body);
        case CREATE_REORG_REP:
            return std::make_shared<CreateReorgReply>(from_wire, body);
        case REBUILD_DB_REP:
            return std::make_shared<RebuildDBReply>(from_wire, body);
        case CLOSING_RUN_REP:
            return std::make_shared<ClosingRunReply>(from_wire, body);
        case RPC_REP:
            return std::make_shared<RPCReply>(from_wire, body);
        case IFFM_REQ:
            return std::make_shared<IFFMRequest>(from_wire, body);
        case OTFC_REQ:
            return std::make_shared<OTFCRequest>(from_wire, body);
        case SURPLUS_RECORDS_REQ:
            return std::make_shared<SurplusRecordsRequest>(from_wire, body);
        case MULTISERVICE_REGISTRATION_REQ:
            return std::make_shared<MultiServiceRegistrationRequest>(from_wire, body);
        case RECON_RESULTS_REQ:
            return std::make_shared<ReconResultsRequest>(from_wire, body);
        case VEHICLE_MAINTENANCE_NOTIFICATION_REQ:
            return std::make_shared<VehicleMaintenanceNotificationRequest>(from_wire, body);
        case VEHICLE_MAINTENANCE_NOTIFICATION2_REQ:
            return std::make_shared<VehicleMaintenanceNotification2Request>(from_wire, body);
        // Codes not listed yield a bare Message built from zeros and false, and nothing of the
        // body is parsed.
        default:
            return std::make_shared<Message>(0, 0, false);
    }
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
