#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace zok {

// The stand-in framework client's connection: one TCP connection to the
// management endpoint, over which the stand-in log service writes one text
// line per alarm. Shared by the stand-in libraries only; the process holds
// it by pointer and never looks inside.
class ServiceChannel {
public:
    // Connects to host:port within `timeoutMs` milliseconds; throws zok::Error
    // naming the endpoint when no address answers (a refused connection
    // included). Writes that stall for `timeoutMs` fail rather than block.
    ServiceChannel(const char* host, std::uint16_t port, int timeoutMs);
    ~ServiceChannel();

    ServiceChannel(const ServiceChannel&) = delete;
    ServiceChannel& operator=(const ServiceChannel&) = delete;

    // Writes `line` whole; throws zok::Error when the connection fails or the
    // peer does not take it in time. A line cut short ends the connection, so
    // the peer never sees a garbled line. Callable from several threads.
    void WriteLine(const std::string& line);

private:
    std::mutex m_lock;
    int m_fd = -1;
    std::string m_endpoint;
};

}  // namespace zok
