/*
 * Declares the exceptions that TCPConnection raises, each built by one of the two macros from
 * Exception.h with a fixed message text; the code ones also take the system's error number where
 * they are thrown.
 */
#pragma once

#include "framework/Exception.h"

// Failures of a TCP connection; those with a code carry the system's error
// number.
namespace ONX {

// Thrown by the scheduler-side activate when a pooled connection is lent while already lent; its
// inactive twin comes from deactivate on one that is not lent.
ONX_PLAIN_EXCEPTION(
    TCPConnectionActiveException,
    "TCPConnectionActiveException: An attempted has been made to activate an active connection");
ONX_PLAIN_EXCEPTION(
    TCPConnectionInactiveException,
    "TCPConnectionInactiveException: An operation has been attempted on an inactive connection");
// Raised by connect, listen, read, write, disconnect and connected when the connection's state
// does not allow the call.
ONX_PLAIN_EXCEPTION(BadStateException,
                    "BadStateException: A method has been called in an illegal state");
ONX_CODE_EXCEPTION(SocketCloseException, "SocketCloseException: Failed to close socket");
ONX_CODE_EXCEPTION(SetSockOptException, "SetSockOptException: Failed to set socket option");
ONX_CODE_EXCEPTION(SocketAcceptException, "SocketAcceptException: Failed to accept new socket");
ONX_CODE_EXCEPTION(SocketException, "SocketException: Failed to open socket");
ONX_CODE_EXCEPTION(FcntlException, "FcntlException: Failed in call to fcntl");
ONX_PLAIN_EXCEPTION(InetAddressException,
                    "InetAddressException: Unable to resolve hostname / ip address");
ONX_CODE_EXCEPTION(BindSocketException, "BindSocketException: Failed to bind socket");
ONX_CODE_EXCEPTION(ListenSocketException, "ListenSocketException: Failed to listen on socket");
ONX_CODE_EXCEPTION(GetSockOptException, "GetSockOptException: Failed to get socket option");
ONX_PLAIN_EXCEPTION(SetTCPConnectionBufferSizeException,
                    "SetTCPConnectionBufferSizeException: Invalid value to set buffer size");

}  // namespace ONX
