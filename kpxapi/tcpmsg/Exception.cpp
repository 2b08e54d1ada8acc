/*
 * Formats an exception for logs as its name, text and code.
 */
#include "kpxapi/tcpmsg/Exception.h"

namespace TCPMSG {

std::string Exception::to_string() const {
    return std::string(name()) + " - " + m_text + " (" + std::to_string(m_code) + ")";
}

}  // namespace TCPMSG
