#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace PLUV {

// The address of an outgoing HTTP connection; ordered by host text, then port.
struct server_session_key_t {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator<(const server_session_key_t& a, const server_session_key_t& b) {
        return std::tie(a.host, a.port) < std::tie(b.host, b.port);
    }
    friend bool operator==(const server_session_key_t& a, const server_session_key_t& b) {
        return a.port == b.port && a.host == b.host;
    }
};

}  // namespace PLUV
