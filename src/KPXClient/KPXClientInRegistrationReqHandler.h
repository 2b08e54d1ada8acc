#pragma once

#include <cstdint>
#include <string>

#include "kpxapi/MsgVer.h"
#include "src/KPXClient/KPXClientInMsgHandler.h"

namespace KPXAPI {
namespace KPXClientIn {
class RegistrationRequestBase;
class RegistrationRequest;
class MultiServiceRegistrationRequest;
}  // namespace KPXClientIn
}  // namespace KPXAPI

namespace PLUV {

class KPXServerSession;

// Forwards a handler registration (single- or multi-service form) to QDT's
// web service as a "RegisterHeadend" SOAP request: to the primary always
// and to the disaster-recovery service when one is configured, with
// identical text. A new registration also gets its outstanding registration
// record (whose id is the request's "job_id"), its head-end table entry and
// its handler state; a resend reuses the record's id.
//
// Every text from the registration is escaped; component names, which
// become element names, are made valid XML names (with a warning), so no
// handler can change the request's markup. The text grows as needed; the
// session refuses one that does not fit its send buffer. Client thread only.
class KPXClientInRegistrationReqHandler : public KPXClientInMsgHandler {
public:
    // request: not owned; a RegistrationRequest or a
    // MultiServiceRegistrationRequest (any other type writes no body).
    KPXClientInRegistrationReqHandler(ClientCore& client,
                                      KPXAPI::KPXClientIn::RegistrationRequestBase* request);

    // new_registration true: the registration just arrived (job_id is
    // ignored); false: the resend of a timed-out record of that id.
    void handle(bool new_registration, std::uint64_t job_id) override;

    // The whole request text built by the last handle.
    const std::string& get_text() const { return m_text; }
    std::uint64_t get_job_id() const { return m_job_id; }

    // "major.minor.patch.build" in decimal.
    static std::string format_version(const KPXAPI::MsgVer& version);

private:
    void build_register_headend();
    void build_single(const KPXAPI::KPXClientIn::RegistrationRequest& request);
    void build_multi(const KPXAPI::KPXClientIn::MultiServiceRegistrationRequest& request);
    void append_common_tail();
    void append_updates_since();
    void append_escaped(const std::string& text);
    bool post_register_headend(KPXServerSession* session);

    std::string m_text;
    std::uint64_t m_job_id = 0;
    KPXAPI::KPXClientIn::RegistrationRequestBase* m_request;
};

}  // namespace PLUV
