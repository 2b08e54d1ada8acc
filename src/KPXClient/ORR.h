#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace KPXAPI {
namespace KPXClientOut {
class Reply;
}
}  // namespace KPXAPI

namespace PLUV {

// The outstanding registration record of a handler registration forwarded
// to the web services: who registered (handler name and the registration's
// correlation id), the registration's packed bytes for a resend, whether the
// handler wants a reply, and the answers of the primary and
// disaster-recovery web services. Ids come from a process-wide counter
// starting at 1. Created and used on the client thread only.
class ORR {
public:
    ORR(std::string handler, std::uint32_t msg_id, std::string request);
    virtual ~ORR() = default;
    ORR(const ORR&) = delete;
    ORR& operator=(const ORR&) = delete;

    void set_solicited(bool solicited) { m_solicited = solicited; }
    void set_timestamp(std::uint32_t tick_ms) { m_timestamp = tick_ms; }
    void set_pr_reply(bool status) {
        m_pr_reply = true;
        m_pr_status = status;
    }
    void set_dr_reply(bool status) {
        m_dr_reply = true;
        m_dr_status = status;
    }

    std::uint64_t get_orr_id() const { return m_orr_id; }
    std::string get_handler() const { return m_handler; }
    std::uint32_t get_msg_id() const { return m_msg_id; }
    bool get_pr_reply() const { return m_pr_reply; }
    bool get_pr_status() const { return m_pr_status; }
    bool get_dr_reply() const { return m_dr_reply; }
    bool get_dr_status() const { return m_dr_status; }
    bool get_solicited() const { return m_solicited; }
    std::uint32_t get_timestamp() const { return m_timestamp; }
    std::uint32_t get_timeout_count() const { return m_timeout_count; }
    void count_timeout() { ++m_timeout_count; }
    std::string get_request() const { return m_request; }

    // Same handler and message id.
    bool operator==(const ORR& other) const {
        return m_handler == other.m_handler && m_msg_id == other.m_msg_id;
    }
    // By handler name, then message id.
    bool operator<(const ORR& other) const {
        return m_handler != other.m_handler ? m_handler < other.m_handler
                                            : m_msg_id < other.m_msg_id;
    }

    // The handler's RegistrationReply: correlated by the message id, result
    // 0 only when the primary service accepted, and the record's text form,
    // " MSG:" and text as its result text.
    std::shared_ptr<KPXAPI::KPXClientOut::Reply> create_reply(const std::string& text) const;

    // The id the next record takes.
    static std::uint64_t next_orr_id() { return m_orr_id_counter; }

private:
    static std::uint64_t m_orr_id_counter;

    std::uint32_t m_timeout_count = 0;
    std::string m_handler;
    std::uint32_t m_msg_id;
    std::uint32_t m_timestamp = 0;
    bool m_dr_reply = false;
    bool m_dr_status = false;
    bool m_pr_reply = false;
    bool m_pr_status = false;
    std::uint64_t m_orr_id;
    bool m_solicited = true;
    std::string m_request;
};

// One line: "ORR_ID:1 HANDLER:H MSG_ID:42 TIMESTAMP:812 PR(REPLY:TRUE
// STATUS:TRUE) DR(REPLY:FALSE STATUS:FALSE) SOLICITED:TRUE" and a newline.
std::ostream& operator<<(std::ostream& out, const ORR& record);

}  // namespace PLUV
