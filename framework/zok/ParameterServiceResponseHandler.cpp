/*
 * Gives the parameter-service callback interface its out-of-line virtual destructor.
 */
#include "framework/zok/ParameterServiceResponseHandler.h"

namespace zok {

ParameterServiceResponseHandler::~ParameterServiceResponseHandler() = default;

}  // namespace zok
