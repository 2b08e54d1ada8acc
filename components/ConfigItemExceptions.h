#pragma once

#include "framework/Exception.h"

// Failures of the configuration item getters; each is logged before it is
// thrown. Callers catch them as ONX::Exception.
namespace PLUV {

ONX_PLAIN_EXCEPTION(ConfigItemListMissingItemException,
                    "ConfigItemListMissingItemException: Failed to find config item in item list.");
ONX_PLAIN_EXCEPTION(ConfigItemConversionException,
                    "ConfigItemConversionException: Failed to convert type of config item.");

}  // namespace PLUV
