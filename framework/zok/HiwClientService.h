#pragma once

#include <cstdint>

namespace zok {

class ServiceChannel;
class ParameterServiceResponseHandler;

// Wrappers of the parameter-service client library's entries. Each call loads
// the library by name (DynamicLibLoader), finds the entry of the same name
// and calls it with the arguments unchanged.
namespace HiwClientService {

inline constexpr const char* kFileName = "libHiwClientService.so";

// Opens a parameter request channel over a framework connection, answering
// through `handler`; the system passes (handler, connection, null, 50).
// Null means that no channel could be opened.
void* OpenHiwRequestChannel(ParameterServiceResponseHandler* handler, ServiceChannel* connection,
                            void* p3, std::uint32_t u4);
void* OpenHiwRequestChannelExt1(ParameterServiceResponseHandler* handler,
                                ServiceChannel* connection, void* p3, std::uint32_t u4);
void* OpenHiwRequestChannelExt2(ParameterServiceResponseHandler* handler,
                                ServiceChannel* connection, void* p3, std::uint32_t u4);
void CloseHiwRequestChannel(ServiceChannel* connection, void* channel);
void CloseHiwRequestChannelExt1(ServiceChannel* connection, void* channel);
void CloseHiwRequestChannelExt2(ServiceChannel* connection, void* channel);
void* SetInternalArraySize(std::int32_t size);
void HiwSetQueueSleep(std::int32_t sleep);

}  // namespace HiwClientService
}  // namespace zok
