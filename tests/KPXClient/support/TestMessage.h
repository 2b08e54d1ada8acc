#pragma once

// A SOAP message class for the tests, registered with the service handler
// under the actions below. Its reply names the action, the job id and the
// request body, so a test sees which request each reply answers.
//   "Immediate"  replies 200 at once
//   "FaultNow"   replies 500 at once
//   "Large"      replies 200 at once with a body of the size the request asks
//   "Deferred"   starts its job (recorded as "execute <id>") and replies when
//                the test client delivers the job's API reply
//   "Throws"     throws from its parsing

#include <stdexcept>
#include <string>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/GenericSOAPMessage.h"
#include "src/KPXClient/QDTSOAPServiceHandler.h"
#include "tests/KPXClient/support/TestClient.h"

namespace httptest {

class TestMessage : public PLUV::GenericSOAPMessage {
public:
    TestMessage(TestClient& client, PLUV::ServiceHandler* handler, std::string action)
        : PLUV::GenericSOAPMessage("TestMessage", client, handler),
          m_test_client(client),
          m_action(std::move(action)) {}

    bool process_message(const char* body, std::uint32_t length) override {
        const std::string text(body == nullptr ? "" : body, length);
        if (m_action == "Throws") {
            throw std::runtime_error("cannot parse");
        }
        if (m_action == "Large") {
            m_reply.append(std::stoul(text), 'L');
            m_reply_status = 200;
            return true;
        }
        m_reply += "<" + m_action + " job=\"" + std::to_string(get_job_id()) + "\">" + text + "</" +
                   m_action + ">";
        m_reply_status = m_action == "FaultNow" ? 500 : 200;
        if (m_action != "Deferred") {
            return true;
        }
        if (!start(false)) {
            m_reply_status = 500;
            return true;
        }
        return false;
    }

    void execute() override { m_test_client.record("execute " + std::to_string(get_job_id())); }

    // Registers every action above with the handler.
    static void register_all(PLUV::QDTSOAPServiceHandler& handler) {
        for (const char* action : {"Immediate", "FaultNow", "Large", "Deferred", "Throws"}) {
            handler.register_message(
                action, [action](PLUV::ClientCore& core, PLUV::ServiceHandler* h) {
                    return new TestMessage(static_cast<TestClient&>(core), h, action);
                });
        }
    }

private:
    TestClient& m_test_client;
    std::string m_action;
};

}  // namespace httptest
