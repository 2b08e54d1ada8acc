/*
 * Builds, reads, names and dumps the base sent message, whose one added field is the upstream job
 * identifier.
 */
#include "kpxapi/OutMessage.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientOut {

Message::Message(int32_t correlation_id, t_msgtype type, bool reply_expected, int32_t job_id)
    : MessageBase(correlation_id, type, reply_expected), m_KPX_job_id(job_id) {}

Message::Message(from_wire_t, const std::string& bytes) : Message(0, 0, false, 0) {
    read_from(bytes);
}

std::string Message::get_msgtype_string() const {
    return out_msgtype_name(m_msgtype);
}

void Message::dump() {
    MessageBase::dump();
    // The cast prints a negative job identifier as unsigned, so -1 prints as 4294967295.
    dump_out() << "m_KPX_job_id: " << static_cast<uint32_t>(m_KPX_job_id) << '\n';
}

}  // namespace KPXClientOut
}  // namespace KPXAPI
