#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/KPXClient/GenericSOAPMessage.h"

namespace PLUV {

// "NoOperationRequest": with type "callback" the job makes one round
// through the client's own message processing and is answered "Complete";
// with "loose" it is accepted and never answered (the outstanding-jobs
// clean-up ends it). Any client state; no write access needed.
class NOOPSOAPMessage : public GenericSOAPMessage {
public:
    enum OperationType { NONE = 0, NO_VERIFY = 1, CALLBACK = 2, LOOSE = 3 };

    NOOPSOAPMessage(ClientCore& client, ServiceHandler* handler);
    ~NOOPSOAPMessage() override;

    void parse_body(const pugi::xml_node& body) override;
    bool validate(std::string& reason) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;

    std::int32_t get_operation_type() const { return m_operation_type; }

private:
    static void parse_request(NOOPSOAPMessage& m, const pugi::xml_node& element);
    static void parse_type(NOOPSOAPMessage& m, const char* value);

    std::int32_t m_operation_type = NONE;
};

}  // namespace PLUV
