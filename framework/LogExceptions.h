#pragma once

#include "framework/Exception.h"

// Failures of the log manager and of log handles. The log manager throws them
// with the file name "LogManager" and a fixed line; those with a code carry
// the errno of the failed call.
namespace ONX {

ONX_PLAIN_EXCEPTION(NoLogManagerException,
                    "NoLogManagerException: LogManager access attempted before logfile created");
ONX_PLAIN_EXCEPTION(LogManagerException, "LogManagerException: Could not construct a LogManager");
ONX_CODE_EXCEPTION(LogManagerTimeException, "LogManagerTimeException: Could not get current time");
ONX_CODE_EXCEPTION(LogManagerOpenException, "LogManagerOpenException: Could not open logfile");
ONX_CODE_EXCEPTION(LogManagerCloseException, "LogManagerCloseException: Could not close logfile");
ONX_PLAIN_EXCEPTION(NullLogHandleException,
                    "NullLogHandleException: LogHandle is being used before being initialised");

}  // namespace ONX
