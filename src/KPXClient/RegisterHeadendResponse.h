#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/LogHandle.h"
#include "framework/ObjectPool.h"

namespace PLUV {

// The answer of QDT's web service to a forwarded head-end registration:
//   <soap:Envelope><soap:Header>...</soap:Header><soap:Body>
//     <RegisterHeadendResponse><job_id>7</job_id><category>PR</category>
//       <executionstatus>true</executionstatus></RegisterHeadendResponse>
//   </soap:Body></soap:Envelope>
// Objects come from a pool of their own. Client thread only.
class RegisterHeadendResponse {
public:
    RegisterHeadendResponse();
    ~RegisterHeadendResponse() = default;
    RegisterHeadendResponse(const RegisterHeadendResponse&) = delete;
    RegisterHeadendResponse& operator=(const RegisterHeadendResponse&) = delete;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    // Parses the body. True also when it is not XML at all (logged; nothing is
    // then present); false, with the error text, when it is XML but cannot be
    // taken as an answer.
    bool process_message(const char* body, std::uint32_t length);

    std::uint32_t get_job_id() const { return m_job_id; }
    std::string get_category() const { return m_category; }
    bool get_execution_status() const { return m_execution_status; }
    bool is_response_present() const { return m_present; }
    std::string get_error_text() const { return m_error_text; }

private:
    static ObjectPool s_pool;

    ONX::LogHandle m_log_handle;
    std::uint32_t m_job_id = 0;
    std::string m_category = "UNKNOWN";
    bool m_execution_status = false;
    bool m_present = false;
    std::string m_error_text;
};

}  // namespace PLUV
