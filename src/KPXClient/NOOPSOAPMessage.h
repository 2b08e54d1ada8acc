#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/KPXClient/GenericSOAPMessage.h"

namespace PLUV {

// "NoOperationRequest": no work of its own. Type "callback" makes one round
// through the client's message processing and is answered "Complete"; type
// "loose" is accepted and never answered (the outstanding-jobs clean-up ends
// it); "no_verify" or no type fails validation. Any client state.
class NOOPSOAPMessage : public GenericSOAPMessage {
public:
    enum OperationType { NONE = 0, NO_VERIFY = 1, CALLBACK = 2, LOOSE = 3 };

    NOOPSOAPMessage(ClientCore& client, ServiceHandler* handler);

    void parse_body(const pugi::xml_node& body) override;
    bool validate(std::string& reason) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;

    std::int32_t get_operation_type() const { return m_operation_type; }

private:
    static void parse_request(NOOPSOAPMessage& m, const pugi::xml_node& element);
    static void parse_handler(NOOPSOAPMessage& m, const char* value);
    static void parse_hostname(NOOPSOAPMessage& m, const char* value);
    static void parse_type(NOOPSOAPMessage& m, const char* value);

    std::int32_t m_operation_type = NONE;
};

}  // namespace PLUV
