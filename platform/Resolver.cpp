/*
 * Converts between IPv4 text and host-order addresses. resolve first tries the strict numeric
 * parse, then getaddrinfo limited to IPv4 stream results, and takes the first IPv4 entry. Errors
 * are positive errno values or negative resolver codes, and error_text tells them apart by sign.
 */
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// EAI codes are negative on Linux; keep them apart from errno values
// whatever their sign.
int resolver_code(int rc) {
    // A code of 8 becomes -8, and -2 stays -2.
    return rc < 0 ? rc : -rc;
}

}  // namespace

bool Resolver::numeric_address(const std::string& host, std::uint32_t* address) {
    // inet_pton reads up to the first NUL: one inside the text is not part
    // of an address.
    if (host.find('\0') != std::string::npos) {
        return false;
    }
    in_addr numeric{};
    // inet_pton returns 1 only when it has parsed a complete address.
    if (::inet_pton(AF_INET, host.c_str(), &numeric) != 1) {
        return false;
    }
    *address = ntohl(numeric.s_addr);
    return true;
}

int Resolver::resolve(const std::string& host, std::uint32_t* address) {
    if (numeric_address(host, address)) {
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps each address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM leaves the real cause in errno. When errno is 0, the negative resolver code
        // is returned instead.
        if (rc == EAI_SYSTEM && errno != 0) {
            return errno;
        }
        return resolver_code(rc);
    }
    // Returned when the list holds no IPv4 entry.
    int result = resolver_code(EAI_NONAME);
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            result = 0;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

std::string Resolver::dotted(std::uint32_t address) {
    char text[INET_ADDRSTRLEN];
    // s_addr is brace-initialised with the network-order form of the address.
    const in_addr a{htonl(address)};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string Resolver::error_text(int error) {
    if (error < 0) {
        return ::gai_strerror(error);
    }
    return std::strerror(error);
}

}  // namespace platform
