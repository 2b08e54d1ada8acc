/*
 * Gives the abstract reader an out-of-line virtual destructor, so deleting through a base pointer
 * is well defined.
 */
#include "framework/zok/DataPosition.h"

namespace zok {

DataPosition::~DataPosition() = default;

}  // namespace zok
