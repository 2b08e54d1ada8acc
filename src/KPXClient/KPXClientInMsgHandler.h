#pragma once

#include <cstdint>
#include <string>

#include "framework/LogHandle.h"

namespace PLUV {

class ClientCore;

// Base of the handlers of inbound API requests: the client core builds one
// for a request, calls handle once and discards it. Client thread only.
class KPXClientInMsgHandler {
public:
    virtual void handle(bool new_registration, std::uint64_t job_id) = 0;
    virtual ~KPXClientInMsgHandler() = default;
    KPXClientInMsgHandler(const KPXClientInMsgHandler&) = delete;
    KPXClientInMsgHandler& operator=(const KPXClientInMsgHandler&) = delete;

protected:
    KPXClientInMsgHandler(ClientCore& client, const std::string& log_name)
        : m_client(client), m_log_handle(log_name) {}

    ClientCore& m_client;  // not owned
    ONX::LogHandle m_log_handle;
};

}  // namespace PLUV
