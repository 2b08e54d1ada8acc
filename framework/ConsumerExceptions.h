/*
 * Declares seven exception classes that a command consumer throws on misuse. Each is built by
 * ONX_PLAIN_EXCEPTION, so its constructor takes only the throw site's file and line and its text
 * is fixed. None carries a code or info, so the printed form shows only the text, file and line.
 */
#ifndef FRAMEWORK_CONSUMEREXCEPTIONS_H_
#define FRAMEWORK_CONSUMEREXCEPTIONS_H_

#include "framework/Exception.h"

// Misuses of a command consumer; each is logged before it is thrown.
namespace ONX {

// Like each text here, this one begins with the class name, which leads the printed form.
ONX_PLAIN_EXCEPTION(ConsumerStartedException,
                    "ConsumerStartedException: An attempt has been made to start a "
                    "CommandConsumer twice");
ONX_PLAIN_EXCEPTION(NoSchedulerException,
                    "NoSchedulerException: A null pointer has been passed instead of a "
                    "CommandScheduler*");
ONX_PLAIN_EXCEPTION(ConsumerNotStartedException,
                    "ConsumerNotStartedException: An attempt has been made to stop a an "
                    "unstarted CommandConsumer");
ONX_PLAIN_EXCEPTION(RegisterInterfaceException,
                    "RegisterInterfaceException: Could not register interface");
ONX_PLAIN_EXCEPTION(DeregisterInterfaceException,
                    "DeregisterInterfaceException: Could not deregister interface");
ONX_PLAIN_EXCEPTION(NoCommandException,
                    "NoCommandException: A null pointer has been passed instead of a Command*");
ONX_PLAIN_EXCEPTION(NotYetRegisteredException,
                    "NotYetRegisteredException: CommandConsumer has not yet registered with "
                    "CommandScheduler");

}  // namespace ONX

#endif  // FRAMEWORK_CONSUMEREXCEPTIONS_H_
