#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace PLUV {

// The client states (KPXClient::KPXClientState values, 0..31) in which a
// request may run: a set held in one word, so that a request object
// allocates nothing for it.
class ClientStateSet {
public:
    static constexpr int kLimit = 32;

    ClientStateSet() = default;
    ClientStateSet(std::initializer_list<int> states) {
        for (const int state : states) {
            insert(state);
        }
    }

    // std::out_of_range for a value that is no client state.
    void insert(int state) {
        if (state < 0 || state >= kLimit) {
            throw std::out_of_range("not a client state");
        }
        m_bits |= std::uint32_t{1} << state;
    }
    bool empty() const { return m_bits == 0; }
    // 1 when the state is in the set, else 0.
    int count(int state) const {
        return state >= 0 && state < kLimit && (m_bits >> state & 1U) != 0 ? 1 : 0;
    }

private:
    std::uint32_t m_bits = 0;
};

}  // namespace PLUV
