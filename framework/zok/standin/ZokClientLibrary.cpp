// Stand-in for the management framework's client library: the connection is
// a TCP connection to the management endpoint.

#include <cstdint>

#include "framework/zok/standin/ServiceChannel.h"

// The fourth argument (200) is not used; the fifth is the connect and write
// time-out in milliseconds.
extern "C" zok::ServiceChannel* ConnectServiceChannelOnPort(const char* host, std::uint16_t port,
                                                            void*, std::int32_t,
                                                            std::int32_t timeoutMs, void*) {
    return new zok::ServiceChannel(host, port, timeoutMs);
}

extern "C" void DisconnectServiceChannel(zok::ServiceChannel* connection) {
    delete connection;
}
