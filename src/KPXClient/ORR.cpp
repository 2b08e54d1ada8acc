/*
 * Turns an outstanding registration record into the handler's RegistrationReply and into the
 * one-line text form that the reply also carries; record ids come from one counter shared by the
 * whole process.
 */
#include "src/KPXClient/ORR.h"

#include <ostream>
#include <sstream>
#include <utility>

#include "kpxapi/OutReply.h"

namespace PLUV {

namespace {

const char* flag(bool value) {
    return value ? "TRUE" : "FALSE";
}

}  // namespace

// Starts at 1, so the first record gets id 1 and next_orr_id reports 1 before any record exists.
std::uint64_t ORR::m_orr_id_counter = 1;

ORR::ORR(std::string handler, std::uint32_t msg_id, std::string request)
    : m_handler(std::move(handler)),
      m_msg_id(msg_id),
      m_orr_id(m_orr_id_counter++),
      m_request(std::move(request)) {}

std::shared_ptr<KPXAPI::KPXClientOut::Reply> ORR::create_reply(const std::string& text) const {
    auto reply =
        std::make_shared<KPXAPI::KPXClientOut::RegistrationReply>(static_cast<int32_t>(m_msg_id));
    reply->m_result = m_pr_status ? KPXAPI::RESULT_SUCCESS : KPXAPI::RESULT_FAILED;
    std::ostringstream result;
    // The text form ends in a newline, so the result string puts " MSG:" and text on a second
    // line.
    result << *this << " MSG:" << text;
    reply->m_resultString = result.str();
    return reply;
}

std::ostream& operator<<(std::ostream& out, const ORR& record) {
    out << "ORR_ID:" << record.get_orr_id() << " HANDLER:" << record.get_handler()
        << " MSG_ID:" << record.get_msg_id() << " TIMESTAMP:" << record.get_timestamp()
        << " PR(REPLY:" << flag(record.get_pr_reply()) << " STATUS:" << flag(record.get_pr_status())
        << ")"
        << " DR(REPLY:" << flag(record.get_dr_reply()) << " STATUS:" << flag(record.get_dr_status())
        << ") SOLICITED:" << flag(record.get_solicited()) << "\n";
    return out;
}

}  // namespace PLUV
