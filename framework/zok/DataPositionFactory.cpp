/*
 * Gives the factory interface an out-of-line virtual destructor, so deleting through a base
 * pointer is well defined.
 */
#include "framework/zok/DataPositionFactory.h"

namespace zok {

DataPositionFactory::~DataPositionFactory() = default;

}  // namespace zok
