#pragma once

// A session that shows the base at work: it takes every plain byte it is
// handed into `received` (or, while `hold` is set, leaves them in the
// buffer), and queues whatever a test gives it.

#include <string>

#include "src/KPXClient/KPXSession.h"

namespace httptest {

class ProbeSession : public PLUV::KPXSession {
public:
    ProbeSession(ONX::TCPConnection* connection, int send_mode, bool resend,
                 std::uint32_t reads_per_notification = 0)
        : PLUV::KPXSession(connection, connection->get_hostname(), connection->get_port(), 3000,
                           reads_per_notification, send_mode, resend) {}

    bool process_input() override {
        ++inputs;
        if (!hold) {
            received.append(m_plain_receive, m_plain_count);
            m_plain_count = 0;
        }
        return keep;
    }

    void queue(const std::string& bytes) {
        queue_output(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    std::uint32_t plain_count() const { return m_plain_count; }
    std::uint32_t queued() const { return m_queued; }
    using PLUV::KPXSession::trace;

    std::string received;
    int inputs = 0;
    bool hold = false;
    bool keep = true;
};

}  // namespace httptest
