#pragma once

#include "framework/Exception.h"

namespace ONX {

// Thrown where a pointer (or interface) that must be set is null.
ONX_PLAIN_EXCEPTION(NullPointerException, "NullPointerException: A null pointer has been detected");

}  // namespace ONX
