#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ObjectPool.h"
#include "src/KPXClient/GenericSOAPMessage.h"

namespace KPXAPI {
namespace KPXClientOut {
class Request;
}
}  // namespace KPXAPI

namespace PLUV {

// "RPCInvoke": one "Invoke" element names a target and a method (any letter
// case); the pair chooses a reorganisation, rebuild or closing-run request
// to the named handler, answered with "InvokeReply" and the handler's result
// text. NOTIFICATIONMANAGER/SENDNOTIFICATIONS sends nothing to the handler:
// it has the handler's cached vehicle-maintenance notifications posted to
// the web service again and is answered at once. An unknown pair fails
// validation.
//
// Every method but the rebuild query and the closing-run view changes the
// handler's state and needs write access. Any client state.
class RPCSOAPMessage : public GenericSOAPMessage {
public:
    RPCSOAPMessage(ClientCore& client, ServiceHandler* handler);

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void parse_body(const pugi::xml_node& body) override;
    bool validate(std::string& reason) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;

    // Seconds since 1970 of a local "Y-M-D h:m:s" text; missing time fields
    // count as 0, and a text without year, month and day gives 0.
    static std::int64_t parse_date_time(const char* text);

    // The request execute built and sent (null before, and for the pairs
    // that send nothing).
    const std::shared_ptr<KPXAPI::KPXClientOut::Request>& request() const { return m_request; }

protected:
    // For a subclass with its own log name; it accepts LIVE, STANDBY and READY.
    RPCSOAPMessage(std::string log_name, ClientCore& client, ServiceHandler* handler);

    // Sends the built request with this job's id, the request's job and the
    // expected state.
    void send_request(const std::shared_ptr<KPXAPI::KPXClientOut::Request>& request,
                      std::int32_t job);

    std::string m_target;
    std::string m_method;
    std::shared_ptr<KPXAPI::KPXClientOut::Request> m_request;
    // False for a subclass whose target and method are its own.
    bool m_check_pair = true;

private:
    enum Action {
        UNKNOWN,
        REORG_START,
        REORG_FINISH,
        REORG_CANCEL,
        REBUILD_START,
        REBUILD_QUERY,
        CLOSING_RUN,
        SEND_NOTIFICATIONS
    };
    // The action of the (upper-cased) pair; for CLOSING_RUN also its action
    // code.
    static Action action_of(const std::string& target, const std::string& method,
                            std::int32_t& closing_run_action);

    static void parse_invoke(RPCSOAPMessage& m, const pugi::xml_node& element);
    static void parse_job(RPCSOAPMessage& m, const char* value);
    static void parse_handler(RPCSOAPMessage& m, const char* value);
    static void parse_hostname(RPCSOAPMessage& m, const char* value);
    static void parse_target(RPCSOAPMessage& m, const char* value);
    static void parse_method(RPCSOAPMessage& m, const char* value);
    static void parse_reset_seqno(RPCSOAPMessage& m, const char* value);
    static void parse_reb_constituents(RPCSOAPMessage& m, const char* value);
    static void parse_service(RPCSOAPMessage& m, const char* value);
    static void parse_rebuild_from(RPCSOAPMessage& m, const char* value);
    static void parse_recon_type(RPCSOAPMessage& m, const char* value);
    static void parse_inactive_since(RPCSOAPMessage& m, const char* value);
    static void parse_recon_trigger(RPCSOAPMessage& m, const char* value);
    static void parse_throttle(RPCSOAPMessage& m, const pugi::xml_node& element);
    static void parse_speed(RPCSOAPMessage& m, const pugi::xml_node& element);
    static void parse_pux(RPCSOAPMessage& m, const pugi::xml_node& element);
    static void parse_domain(RPCSOAPMessage& m, const pugi::xml_node& element);

    void send_notifications();

    static ObjectPool s_pool;

    std::string m_service;
    std::string m_speed;
    std::string m_throttle_text;
    std::string m_pux;
    std::vector<std::uint16_t> m_reb_constituents;
    bool m_reset_seqno = false;
    bool m_reb_constituents_given = false;
    bool m_reset_seqno_given = false;
    bool m_fast = false;
    std::int32_t m_throttle = 1000;
    std::int32_t m_domain = 0;
    std::int64_t m_rebuild_from = 0;
    std::int32_t m_recon_type = 2;
    std::int64_t m_inactive_since = 0;
    std::int32_t m_job = 0;
    std::int32_t m_recon_trigger = 0;
};

}  // namespace PLUV
