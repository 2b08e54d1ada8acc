/*
 * Builds the base with no service handler and leaves execute empty, so executing does nothing.
 */
#include "src/KPXClient/UNSOLICITED_msg.h"

namespace KPXMSG {

UNSOLICITED_msg::UNSOLICITED_msg(PLUV::ClientCore& client) : KPX_msg(client, nullptr) {}

UNSOLICITED_msg::~UNSOLICITED_msg() = default;

void UNSOLICITED_msg::execute() {}

}  // namespace KPXMSG
