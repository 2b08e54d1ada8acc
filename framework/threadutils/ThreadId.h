#pragma once

#include <cstdint>

namespace threadUtilsNs {

// A small identifier of the calling thread, unique among the threads of the
// process and never 0. The locks of this library keep it as their owner.
uint32_t current_thread_id();

}  // namespace threadUtilsNs
