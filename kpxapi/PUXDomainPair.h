#pragma once

// A record key as it travels in record lists: the PUX text and its domain.

#include <cstdint>
#include <string>

#include "kpxapi/Packing.h"

namespace KPXAPI {

struct PUXDomainPair {
    std::string m_pux;
    uint16_t m_domain = 0;

    // Smallest wire form: the domain and an empty text.
    static constexpr size_t kMinWireSize = 2 + 4;
};

// Wire form: 16-bit domain, then the PUX as text.
void pack_pux_domain_pair(std::string& bytes, msgpos_t& pos, PUXDomainPair& pair, bool write);

}  // namespace KPXAPI
