#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/KPXClient/ServiceHandler.h"

namespace PLUV {

class ClientCore;
class GenericSOAPMessage;

// Serves QDT's SOAP requests on "/QDTSOAPService": picks the message class by
// the "SOAPAction" header (exact, case-sensitive, first match), lets the
// message parse, check and start its job, and writes an immediate reply or
// leaves it to the job, whose reply it later writes on the job's session.
// A missing or unknown action is answered with a SOAP fault (HTTP 500).
//
// The message classes register themselves by action (register_message);
// the client core registers one per action of kActions. An action without
// a registered class is answered as unknown. Client thread only.
class QDTSOAPServiceHandler : public ServiceHandler {
public:
    // Builds the message for one request, answered by the given handler.
    using MessageFactory = std::function<GenericSOAPMessage*(ClientCore&, ServiceHandler*)>;

    // The actions served, in the order they are matched.
    static const char* const kActions[7];

    explicit QDTSOAPServiceHandler(ClientCore& client);
    virtual ~QDTSOAPServiceHandler() = default;

    // Serves action with messages from factory; a later registration of the
    // same action replaces the earlier one.
    void register_message(const std::string& action, MessageFactory factory);

    bool send_response(KPXClientJob* job) override;
    bool handle_get(KPXClientSession& session, std::uint32_t& job_id) override;
    bool handle_post(KPXClientSession& session, std::uint32_t& job_id) override;

    // The fault's header text: six blanks, "<version>1</version>", a line feed.
    static const char* const kFaultHeader;
    // The whole fault answering an action no message serves; the action is
    // echoed up to its first control byte, escaped.
    static std::string unknown_action_fault(const std::string& action);

private:
    struct Row {
        std::string action;
        MessageFactory factory;
    };

    bool fault(KPXClientSession& session, const std::string& code, const std::string& details);

    ClientCore& m_client;
    std::vector<Row> m_rows;
};

}  // namespace PLUV
