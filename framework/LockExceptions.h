#pragma once

#include "framework/Exception.h"

// Failures of the operating-system calls behind the framework's events and
// mutexes; each carries the system error code of the failed call.
namespace ONX {

ONX_CODE_EXCEPTION(CreateEventException, "CreateEventException : A call to CreateEvent has failed");
ONX_CODE_EXCEPTION(ResetEventException, "ResetEventException : A call to ResetEvent has failed");
ONX_CODE_EXCEPTION(SetEventException, "SetEventException : A call to SetEvent has failed");
ONX_CODE_EXCEPTION(MutexInitException, "MutexInitException: The function mutex_init() failed");
ONX_CODE_EXCEPTION(MutexLockException, "MutexLockException: The function mutex_lock() failed");
ONX_CODE_EXCEPTION(MutexUnlockException,
                   "MutexUnlockException: The function mutex_unlock() failed");

}  // namespace ONX
