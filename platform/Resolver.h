#pragma once

#include <cstdint>
#include <string>

namespace platform {

// IPv4 host name resolution and the dotted text of addresses. Addresses are
// in host byte order.
class Resolver {
public:
    // The address of host: its dotted form (numeric_address), else the
    // first IPv4 address the system's resolver gives for the name. Blocks
    // while the resolver works. Returns 0, or an error: a positive errno value
    // or a negative resolver code (EAI_...), which error_text describes.
    static int resolve(const std::string& host, std::uint32_t* address);

    // True when host is an IPv4 address written as digits, with the address
    // in *address: exactly four decimal numbers 0..255 joined by dots,
    // without leading zeros or anything around them. The classic parser's
    // other forms ("127.1", "0x7f.0.0.1", "010.0.0.1" read as octal) are
    // not taken: an operator rarely means the address they stand for. Such
    // text never needs a look-up; every other text is a name.
    static bool numeric_address(const std::string& host, std::uint32_t* address);

    // "a.b.c.d".
    static std::string dotted(std::uint32_t address);

    // A description of a result of resolve().
    static std::string error_text(int error);
};

}  // namespace platform
