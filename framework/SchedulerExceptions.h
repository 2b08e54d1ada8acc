/*
 * Declares the exceptions that a command scheduler, its poll list and its thread throw, each with
 * a fixed text.
 */
#ifndef FRAMEWORK_SCHEDULEREXCEPTIONS_H_
#define FRAMEWORK_SCHEDULEREXCEPTIONS_H_

#include "framework/Exception.h"

// Failures of a command scheduler, its wait and its thread.
ONX_PLAIN_EXCEPTION(InvalidListSizeException,
                    "InvalidListSizeException: The specified list size is invalid");
// Like InvalidListSizeException above and the five after it, this is declared at global scope
// rather than in namespace ONX, so code names it without an ONX:: prefix.
ONX_CODE_EXCEPTION(PollException, "PollException: The function poll() failed");
ONX_PLAIN_EXCEPTION(ConsumerRegisteredException,
                    "ConsumerRegisteredException: The consumer is already registered with the "
                    "scheduler");
ONX_PLAIN_EXCEPTION(ConsumerListFullException,
                    "ConsumerListFullException: The scheduler has exceeded the maximum consumers");
ONX_PLAIN_EXCEPTION(ConsumerListEmptyException,
                    "ConsumerListEmptyException: The scheduler has no registered consumers");
ONX_PLAIN_EXCEPTION(TimerListFullException,
                    "TimerListFullException: The scheduler has exceeded the maximum timers");
ONX_PLAIN_EXCEPTION(
    TCPConnectionListFullException,
    "TCPConnectionListFullException: The scheduler has exceeded the maximum connections");

namespace ONX {

// Unlike the ones above, these three are in namespace ONX, and code outside it must qualify them,
// as in ONX::ThreadCreateException.
ONX_CODE_EXCEPTION(ThreadCreateException,
                   "ThreadCreateException: The function thr_create() failed");
ONX_PLAIN_EXCEPTION(PollListHandleException, "PollListHandleException: Invalid handle");
ONX_CODE_EXCEPTION(PollListFDException, "PollListFDException: Invalid file descriptor detected");

}  // namespace ONX

#endif  // FRAMEWORK_SCHEDULEREXCEPTIONS_H_
