#pragma once

#include "framework/Exception.h"

// Failures of reading and parsing the configuration file; each is logged
// before it is thrown. Those with a code carry errno.
namespace PLUV {

ONX_CODE_EXCEPTION(ConfigFileTimeException,
                   "ConfigFileTimeException: Failed in call to gettimeofday().");
ONX_CODE_EXCEPTION(ConfigFileOpenException,
                   "ConfigFileOpenException: Failed to open configuration file.");
ONX_CODE_EXCEPTION(ConfigFileStatException,
                   "ConfigFileStatException: Failed to get stats for configuration file.");
ONX_PLAIN_EXCEPTION(ConfigFileSizeException,
                    "ConfigFileSizeException: Zero file size detected for configuration file");
ONX_CODE_EXCEPTION(ConfigFileReadException,
                   "ConfigFileReadException: Failed to read configuration file.");
ONX_PLAIN_EXCEPTION(ConfigFileParseException,
                    "ConfigFileParseException: Failed to parse config file.");

}  // namespace PLUV
