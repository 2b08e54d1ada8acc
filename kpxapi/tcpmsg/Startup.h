#pragma once

namespace TCPMSG {

// Readies the process for the library's sockets; may be called any number of
// times. Sockets need no start-up here and broken pipes never raise a signal
// (every send passes MSG_NOSIGNAL), so nothing can fail; the call stays so
// that every entry point goes through one place.
void startup();

}  // namespace TCPMSG
