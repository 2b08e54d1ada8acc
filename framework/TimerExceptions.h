/*
 * Declares eight exception types through ONX_PLAIN_EXCEPTION. Each type carries one fixed message,
 * and that message opens with the type's own name, so the text alone tells which one was thrown.
 * The include guard keeps the declarations from being repeated when the header is included twice.
 */
#ifndef FRAMEWORK_TIMEREXCEPTIONS_H_
#define FRAMEWORK_TIMEREXCEPTIONS_H_

#include "framework/Exception.h"

// Misuses of a timer, and what a component's process_unhandled_exception
// receives in place of an exception that is not an ONX::Exception.
namespace ONX {

ONX_PLAIN_EXCEPTION(InvalidTimeoutException,
                    "InvalidTimeoutException: An invalid timeout value has been specified");
ONX_PLAIN_EXCEPTION(TimerStartedException,
                    "TimerStartedException: A start has been attempted on a started timer");
ONX_PLAIN_EXCEPTION(TimerNotInUseException,
                    "TimerNotInUseException: An operation has been attempted on an unused timer");
ONX_PLAIN_EXCEPTION(InvalidTimeException,
                    "InvalidTimeException: Hours must be [0-23] Minutes must be [0-59] Seconds "
                    "must be [0-59]");
// One message covers both a restart and a stop, so the text does not tell which of the two was
// attempted.
ONX_PLAIN_EXCEPTION(TimerNotStartedException,
                    "TimerNotStartedException: A restart or stop has been attempted on a stopped "
                    "timer");
ONX_PLAIN_EXCEPTION(TimerNotContinuousException,
                    "TimerNotContinuousException: A reset has been attempted on a non continuous "
                    "timer");
// The message of TimerStartedException above speaks only of a start, while this message speaks of
// any use of a timer that is already being used.
ONX_PLAIN_EXCEPTION(TimerInUseException,
                    "TimerInUseException: An attempted has been made to use a timer that is "
                    "already being used");
ONX_PLAIN_EXCEPTION(UnexpectedException,
                    "UnexpectedException: An unexpected exception has occurred");

}  // namespace ONX

#endif  // FRAMEWORK_TIMEREXCEPTIONS_H_
