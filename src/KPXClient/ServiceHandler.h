#pragma once

#include <cstdint>
#include <string>

namespace PLUV {

class KPXClientJob;
class KPXClientSession;

// Answers the HTTP requests for one path. The accepted session looks the path
// up in the client core's table and calls handle_post or handle_get with
// itself and a reference to its current job id. True from a handle operation
// means the reply has been written; false that a job owes the session its
// reply, which the job later writes through send_response. Handlers live as
// long as the client core; client thread only.
class ServiceHandler {
public:
    explicit ServiceHandler(std::string name) : m_name(std::move(name)) {}

    // Writes a finished job's reply on the job's session; answers the
    // session's keep-alive flag after the reply, or false when the reply
    // could not be written.
    virtual bool send_response(KPXClientJob* job) = 0;
    virtual bool handle_get(KPXClientSession& session, std::uint32_t& job_id) = 0;
    virtual bool handle_post(KPXClientSession& session, std::uint32_t& job_id) = 0;

    const std::string& get_name() const { return m_name; }

protected:
    ~ServiceHandler() = default;

private:
    std::string m_name;
};

}  // namespace PLUV
