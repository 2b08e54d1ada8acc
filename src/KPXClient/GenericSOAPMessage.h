#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "src/KPXClient/KPXClientJob.h"

namespace PLUV {

// A SOAP request run as a job, the base of one class per SOAPAction. This
// holds what the session and the service handler use: the reply text with
// its HTTP status (200 for a reply, 500 for a fault), and the header texts
// and whitespace flag the reply writers read. Parsing the request
// (process_message) and the work (execute) belong to the subclasses.
class GenericSOAPMessage : public KPXClientJob {
public:
    GenericSOAPMessage(const std::string& log_name, ClientCore& client, ServiceHandler* handler)
        : KPXClientJob(log_name, client, handler) {}

    // The reply text, and its HTTP status through status.
    std::ostringstream& get_reply(std::uint16_t& status) {
        status = m_reply_status;
        return m_reply;
    }

protected:
    std::ostringstream m_reply;
    std::uint16_t m_reply_status = 0;
    bool m_strip_whitespace = true;
    std::string m_id;
    std::string m_handler_text;
};

}  // namespace PLUV
