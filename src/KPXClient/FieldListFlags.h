#pragma once

#include <atomic>

namespace PLUV {

// The two flags the field-list checker shares with the client thread. The
// checker holds them by shared pointer, so a checker still running at
// shutdown never writes to freed memory.
struct FieldListFlags {
    std::atomic<bool> idle{true};      // no check is running
    std::atomic<bool> changed{false};  // a local list was replaced since the last reload
};

}  // namespace PLUV
