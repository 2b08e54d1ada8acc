#pragma once

#include <cstdint>
#include <string>

namespace platform {

// IPv4 host name resolution and the dotted text of addresses. Addresses are
// in host byte order.
class Resolver {
public:
    // The address of host: its dotted form (four decimal numbers), else the
    // first IPv4 address the system's resolver gives for the name. Blocks
    // while the resolver works. Returns 0, or an error: a positive errno value
    // or a negative resolver code (EAI_...), which error_text describes.
    static int resolve(const std::string& host, std::uint32_t* address);

    // "a.b.c.d".
    static std::string dotted(std::uint32_t address);

    // A description of a result of resolve().
    static std::string error_text(int error);
};

}  // namespace platform
