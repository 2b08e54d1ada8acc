#pragma once

#include <cstdint>

#include "framework/zok/LogServiceRequestChannel.h"

namespace zok {

class ServiceChannel;

// Wrappers of the log-service client library's entries. Each call loads the
// library by name (DynamicLibLoader), finds the entry of the same name and
// calls it with the arguments unchanged.
namespace LogClientService {

inline constexpr const char* kFileName = "libLogClientService.so";

// Opens the alarm channel over a framework connection; the system passes
// (null, connection, null, null, 0).
LogServiceRequestChannel* OpenLogServiceRequestChannel(void* p1, ServiceChannel* connection,
                                                       void* p3, void* p4, std::int32_t i5);
void CloseLogServiceRequestChannel(ServiceChannel* connection, LogServiceRequestChannel* channel);
void* OpenEventLogMsgManagement(void* p1, void* p2, std::int32_t i3);
void CloseEventLogMsgManagement(void* p1, void* p2);
void* SetInternalArraySize(std::int32_t size);
void LogSetQueueSleep(std::int32_t sleep);

}  // namespace LogClientService
}  // namespace zok
