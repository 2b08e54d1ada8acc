/*
 * Folds each wait's gap into the quarter-weight average, capped at kLongGapUs, with time-only
 * waits raised to kTimeOnlyGapUs.
 */
#include "framework/AdaptiveSpin.h"

namespace ONX {

void AdaptiveSpin::wait_ended(std::uint64_t gap_us, bool by_work) {
    std::uint64_t gap = gap_us > kLongGapUs ? kLongGapUs : gap_us;
    if (!by_work && gap < kTimeOnlyGapUs) {
        gap = kTimeOnlyGapUs;
    }
    m_average_gap_us = (m_average_gap_us * 3 + gap) / 4;
}

}  // namespace ONX
