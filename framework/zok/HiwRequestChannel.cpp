/*
 * Gives the request channel interface its out-of-line virtual destructor.
 */
#include "framework/zok/HiwRequestChannel.h"

namespace zok {

HiwRequestChannel::~HiwRequestChannel() = default;

}  // namespace zok
