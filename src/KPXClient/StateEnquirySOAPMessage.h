#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "src/KPXClient/RPCSOAPMessage.h"

namespace PLUV {

// "StateEnquiry": asks the named handler whether it is LIVE or STANDBY and
// answers "StateReply"; records the handler's state in the client. A
// category of "PR" clears the client's server-connection alarm. Runs in
// LIVE, STANDBY and READY.
class StateEnquirySOAPMessage : public RPCSOAPMessage {
public:
    StateEnquirySOAPMessage(ClientCore& client, ServiceHandler* handler);

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void parse_body(const pugi::xml_node& body) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;

private:
    static void parse_enquiry(StateEnquirySOAPMessage& m, const pugi::xml_node& element);
    static void parse_id(StateEnquirySOAPMessage& m, const char* value);
    static void parse_hostname(StateEnquirySOAPMessage& m, const char* value);
    static void parse_handler(StateEnquirySOAPMessage& m, const char* value);
    static void parse_category(StateEnquirySOAPMessage& m, const char* value);

    static ObjectPool s_pool;

    std::string m_category = "UNKNOWN";
    std::int32_t m_enquiry_id = 0;
};

}  // namespace PLUV
