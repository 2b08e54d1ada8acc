/*
 * Forwards each log-service wrapper to the same-named entry of the client library through
 * CallEntry. The wrapper's own declared type is the signature the entry is called with, so each
 * wrapper's parameter and return types must match the library entry exactly. Nothing is checked or
 * changed between caller and library.
 */
#include "framework/zok/LogClientService.h"

#include "framework/zok/CallEntry.h"

namespace zok::LogClientService {

LogServiceRequestChannel* OpenLogServiceRequestChannel(void* p1, ServiceChannel* connection,
                                                       void* p3, void* p4, std::int32_t i5) {
    // The connection and channel pointers pass straight through; the returned channel belongs to
    // the library until CloseLogServiceRequestChannel.
    return CallEntry<decltype(OpenLogServiceRequestChannel)>(
        kFileName, "OpenLogServiceRequestChannel", p1, connection, p3, p4, i5);
}

void CloseLogServiceRequestChannel(ServiceChannel* connection, LogServiceRequestChannel* channel) {
    // The connection must be the same one the channel was opened on.
    CallEntry<decltype(CloseLogServiceRequestChannel)>(kFileName, "CloseLogServiceRequestChannel",
                                                       connection, channel);
}

void* OpenEventLogMsgManagement(void* p1, void* p2, std::int32_t i3) {
    return CallEntry<decltype(OpenEventLogMsgManagement)>(kFileName, "OpenEventLogMsgManagement",
                                                          p1, p2, i3);
}

void CloseEventLogMsgManagement(void* p1, void* p2) {
    CallEntry<decltype(CloseEventLogMsgManagement)>(kFileName, "CloseEventLogMsgManagement", p1,
                                                    p2);
}

// The size goes to the library as given; the result pointer is returned without inspection.
void* SetInternalArraySize(std::int32_t size) {
    return CallEntry<decltype(SetInternalArraySize)>(kFileName, "SetInternalArraySize", size);
}

void LogSetQueueSleep(std::int32_t sleep) {
    CallEntry<decltype(LogSetQueueSleep)>(kFileName, "LogSetQueueSleep", sleep);
}

}  // namespace zok::LogClientService
