#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace PLUV {

// The key under which a running snap is registered: what QDT names when it
// repeats or cancels a snap. Ordered by pux, domain, row_start, row_count
// and only then handler.
struct PuxDomainHandler {
    std::string pux;
    std::string handler;
    std::uint16_t domain = 0;
    std::uint32_t row_start = 0;
    std::uint32_t row_count = 0;

    friend bool operator<(const PuxDomainHandler& a, const PuxDomainHandler& b) {
        return std::tie(a.pux, a.domain, a.row_start, a.row_count, a.handler) <
               std::tie(b.pux, b.domain, b.row_start, b.row_count, b.handler);
    }
};

}  // namespace PLUV
