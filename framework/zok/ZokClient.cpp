/*
 * Forwards each framework client call to CallEntry with the library file name, the entry's name
 * and a function type that fixes how the entry is called. Where the entry takes the wrapper's own
 * parameters in the same order, the type is decltype of the wrapper itself, so changing a
 * wrapper's declaration changes the call with it. The connect entries have their own types in the
 * anonymous namespace because the library takes the extra pointer last; the wrappers move p6 there
 * or pass null for it.
 */
#include "framework/zok/ZokClient.h"

#include "framework/zok/CallEntry.h"

namespace zok::ZokClient {

namespace {

// The connect entries' own order: the extra pointer comes last.
using ConnectOnPortEntry = ServiceChannel*(const char*, std::uint16_t, void*, std::int32_t,
                                           std::int32_t, void*);
using ConnectEntry = ServiceChannel*(void*, void*, void*, std::int32_t, std::int32_t, void*);
using ConnectProxyEntry = ServiceChannel*(void*, std::uint16_t, void*, std::int32_t, std::int32_t,
                                          void*);

}  // namespace

ServiceChannel* ConnectServiceChannelOnPort(const char* host, std::uint16_t port, void* p3,
                                            std::int32_t i4, std::int32_t i5) {
    // The null is cast to void* so that the sixth argument has the entry's pointer type, not
    // std::nullptr_t.
    return CallEntry<ConnectOnPortEntry>(kFileName, "ConnectServiceChannelOnPort", host, port, p3,
                                         i4, i5, static_cast<void*>(nullptr));
}

ServiceChannel* ConnectServiceChannelOnPort(const char* host, std::uint16_t port, void* p3,
                                            void* p6, std::int32_t i4, std::int32_t i5) {
    // p6, fourth among this overload's parameters, is passed last, after i4 and i5, as
    // ConnectOnPortEntry orders them.
    return CallEntry<ConnectOnPortEntry>(kFileName, "ConnectServiceChannelOnPort", host, port, p3,
                                         i4, i5, p6);
}

ServiceChannel* ConnectServiceChannel(void* p1, void* p2, void* p3, std::int32_t i4,
                                      std::int32_t i5) {
    // As in the five-argument ConnectServiceChannelOnPort, null goes in the entry's last place.
    return CallEntry<ConnectEntry>(kFileName, "ConnectServiceChannel", p1, p2, p3, i4, i5,
                                   static_cast<void*>(nullptr));
}

ServiceChannel* ConnectServiceChannel(void* p1, void* p2, void* p3, void* p6, std::int32_t i4,
                                      std::int32_t i5) {
    // p6 moves from fourth place to last.
    return CallEntry<ConnectEntry>(kFileName, "ConnectServiceChannel", p1, p2, p3, i4, i5, p6);
}

ServiceChannel* ConnectProxyServiceChannelOnPort(void* p1, std::uint16_t port, void* p3, void* p6,
                                                 std::int32_t i4, std::int32_t i5) {
    // Only this six-argument form exists; p6 again goes after i4 and i5.
    return CallEntry<ConnectProxyEntry>(kFileName, "ConnectProxyServiceChannelOnPort", p1, port, p3,
                                        i4, i5, p6);
}

void DisconnectServiceChannel(ServiceChannel* connection) {
    // The entry's signature is this wrapper's own, so its decltype serves as the entry type.
    CallEntry<decltype(DisconnectServiceChannel)>(kFileName, "DisconnectServiceChannel",
                                                  connection);
}

void DisconnectServiceChannelKeyed(void* p1, void* p2) {
    CallEntry<decltype(DisconnectServiceChannelKeyed)>(kFileName, "DisconnectServiceChannelKeyed",
                                                       p1, p2);
}

void* InternalCreateSecurityInfo(void* p1, void* p2, void* p3, void* p4) {
    return CallEntry<decltype(InternalCreateSecurityInfo)>(kFileName, "InternalCreateSecurityInfo",
                                                           p1, p2, p3, p4);
}

void InternalDestroySecurityInfo(void* info) {
    CallEntry<decltype(InternalDestroySecurityInfo)>(kFileName, "InternalDestroySecurityInfo",
                                                     info);
}

void* InternalCreateSSHSocksProxyInfo(void* p1, std::uint16_t u2, std::uint16_t u3, void* p4,
                                      void* p5, std::uint16_t u6) {
    return CallEntry<decltype(InternalCreateSSHSocksProxyInfo)>(
        kFileName, "InternalCreateSSHSocksProxyInfo", p1, u2, u3, p4, p5, u6);
}

void InternalDestroySSHSocksProxyInfo(void* info) {
    CallEntry<decltype(InternalDestroySSHSocksProxyInfo)>(kFileName,
                                                          "InternalDestroySSHSocksProxyInfo", info);
}

void* SetInternalArraySize(std::int32_t size) {
    // Whatever pointer the entry returns is handed back unchanged.
    return CallEntry<decltype(SetInternalArraySize)>(kFileName, "SetInternalArraySize", size);
}

}  // namespace zok::ZokClient
