#pragma once

#include <cstdint>

namespace zok {

// The connection to the management framework; an object of the framework
// client library, held by pointer and handed back to it.
class ServiceChannel;

// Wrappers of the framework client library's entries. Each call loads the
// library by name (DynamicLibLoader), finds the entry of the same name and
// calls it with the arguments unchanged, with one exception: the connect
// entries take a pointer as their sixth argument, which their six-argument
// wrappers take in fourth place, and which their five-argument wrappers pass
// as null.
namespace ZokClient {

inline constexpr const char* kFileName = "libZokClient.so";

// Connects to the framework at host:port; the system passes (host, port,
// null, 200, 2000). A failure arrives as a thrown zok::Error.
ServiceChannel* ConnectServiceChannelOnPort(const char* host, std::uint16_t port, void* p3,
                                            std::int32_t i4, std::int32_t i5);
ServiceChannel* ConnectServiceChannelOnPort(const char* host, std::uint16_t port, void* p3,
                                            void* p6, std::int32_t i4, std::int32_t i5);
ServiceChannel* ConnectServiceChannel(void* p1, void* p2, void* p3, std::int32_t i4,
                                      std::int32_t i5);
ServiceChannel* ConnectServiceChannel(void* p1, void* p2, void* p3, void* p6, std::int32_t i4,
                                      std::int32_t i5);
ServiceChannel* ConnectProxyServiceChannelOnPort(void* p1, std::uint16_t port, void* p3, void* p6,
                                                 std::int32_t i4, std::int32_t i5);
void DisconnectServiceChannel(ServiceChannel* connection);
void DisconnectServiceChannelKeyed(void* p1, void* p2);
void* InternalCreateSecurityInfo(void* p1, void* p2, void* p3, void* p4);
void InternalDestroySecurityInfo(void* info);
void* InternalCreateSSHSocksProxyInfo(void* p1, std::uint16_t u2, std::uint16_t u3, void* p4,
                                      void* p5, std::uint16_t u6);
void InternalDestroySSHSocksProxyInfo(void* info);
void* SetInternalArraySize(std::int32_t size);

}  // namespace ZokClient
}  // namespace zok
