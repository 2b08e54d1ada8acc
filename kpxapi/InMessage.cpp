/*
 * Defines the base of handler-to-process messages: it builds one from header fields, or from
 * received bytes by reading only the header, and names its type code.
 */
#include "kpxapi/InMessage.h"

#include "kpxapi/MessageTexts.h"

namespace KPXAPI {
namespace KPXClientIn {

Message::Message(int32_t correlation_id, t_msgtype type, bool reply_expected)
    : MessageBase(correlation_id, type, reply_expected) {}

Message::Message(from_wire_t, const std::string& bytes) : Message(0, 0, false) {
    read_from(bytes);
}

std::string Message::get_msgtype_string() const {
    return in_msgtype_name(m_msgtype);
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
