/*
 * Posts a vehicle-maintenance notification to the web service and, when wanted, answers the
 * requesting handler. process writes the body only when a session exists, builds the answer if
 * wanted, and on a failed send passes that answer to answer_failed. refuse logs and answers
 * without posting. guarded wraps answer building and answering so exceptions are logged under
 * 90501 instead of escaping, except unknown ones when the version asks for a rethrow.
 */
#include "src/KPXClient/VMN_msg.h"

#include <exception>
#include <functional>

#include "kpxapi/OutReply.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"

namespace KPXMSG {

VMN_msg::VMN_msg(PLUV::ClientCore& client, const std::string& handler, const Version& version)
    : KPX_msg(client, nullptr), m_handler_name(handler), m_version(version) {
    m_soap_action = "Vehicle_Maintenance_Notification";
}

VMN_msg::~VMN_msg() = default;

void VMN_msg::process(PLUV::ClientCore& client, bool answer_wanted) {
    PLUV::KPXServerSession* session = client.get_web_service_session(true);
    if (session != nullptr) {
        write_body(client);
    }
    const std::shared_ptr<KPXAPI::KPXClientOut::Reply> answer = answer_if(answer_wanted);
    // The last argument says whether an answer exists; on a false return any built answer goes
    // straight to the handler.
    if (!send_answering_later(client, session, m_handler_name, answer, m_version.kind, service(),
                              answer != nullptr)) {
        answer_failed(client, answer);
    }
}

void VMN_msg::refuse(PLUV::ClientCore& client, bool answer_wanted, const char* why) {
    log_not_posted(m_log_handle, this, m_soap_action, m_handler_name, why);
    answer_unposted(client, answer_wanted);
}

void VMN_msg::answer_unposted(PLUV::ClientCore& client, bool answer_wanted) {
    answer_failed(client, answer_if(answer_wanted));
}

std::shared_ptr<KPXAPI::KPXClientOut::Reply> VMN_msg::answer_if(bool answer_wanted) {
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> answer;
    if (answer_wanted) {
        // If make_answer throws, answer stays empty and nothing is sent later.
        guarded([&] { answer = make_answer(); });
    }
    return answer;
}

void VMN_msg::answer_failed(PLUV::ClientCore& client,
                            const std::shared_ptr<KPXAPI::KPXClientOut::Reply>& answer) {
    if (answer != nullptr) {
        guarded([&] {
            // Runs only when an answer exists, so refuse with answer_wanted false only logs.
            answer_handler(client, m_handler_name, answer, true, m_version.kind, service());
        });
    }
}

void VMN_msg::guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        ONX_LOG_WRN(m_log_handle, 90501, this,
                    m_version.exception_text << ", exception type: " << PLUV::exception_type(e)
                                             << ", details: " << e.what());
    } catch (...) {
        ONX_LOG_CRI(m_log_handle, 90501, this, m_version.unknown_exception);
        // Only exceptions not derived from std::exception can be rethrown; std::exception ones end
        // at the warning.
        if (m_version.rethrow_unknown) {
            throw;
        }
    }
}

}  // namespace KPXMSG
