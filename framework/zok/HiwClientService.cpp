/*
 * Each wrapper names its own type through decltype, so CallEntry casts the entry it finds to
 * exactly the wrapper's signature and passes the arguments through unchanged. A new
 * DynamicLibLoader is built on every call, so KPX_ZOK_LIB_DIR is read and the library is opened by
 * name each time. A missing library or entry therefore throws zok::Error at the call that needs
 * it.
 */
#include "framework/zok/HiwClientService.h"

#include "framework/zok/CallEntry.h"

namespace zok::HiwClientService {

void* OpenHiwRequestChannel(ParameterServiceResponseHandler* handler, ServiceChannel* connection,
                            void* p3, std::uint32_t u4) {
    // The entry name must match the exported symbol exactly; together, this string and the
    // decltype type decide which entry is called and how.
    return CallEntry<decltype(OpenHiwRequestChannel)>(kFileName, "OpenHiwRequestChannel", handler,
                                                      connection, p3, u4);
}

// The Ext1 and Ext2 variants take the same arguments and differ only in the entry name they look
// up.
void* OpenHiwRequestChannelExt1(ParameterServiceResponseHandler* handler,
                                ServiceChannel* connection, void* p3, std::uint32_t u4) {
    return CallEntry<decltype(OpenHiwRequestChannelExt1)>(kFileName, "OpenHiwRequestChannelExt1",
                                                          handler, connection, p3, u4);
}

void* OpenHiwRequestChannelExt2(ParameterServiceResponseHandler* handler,
                                ServiceChannel* connection, void* p3, std::uint32_t u4) {
    return CallEntry<decltype(OpenHiwRequestChannelExt2)>(kFileName, "OpenHiwRequestChannelExt2",
                                                          handler, connection, p3, u4);
}

void CloseHiwRequestChannel(ServiceChannel* connection, void* channel) {
    // Nothing is returned, so only a thrown zok::Error reports a failed load or look-up.
    CallEntry<decltype(CloseHiwRequestChannel)>(kFileName, "CloseHiwRequestChannel", connection,
                                                channel);
}

void CloseHiwRequestChannelExt1(ServiceChannel* connection, void* channel) {
    CallEntry<decltype(CloseHiwRequestChannelExt1)>(kFileName, "CloseHiwRequestChannelExt1",
                                                    connection, channel);
}

void CloseHiwRequestChannelExt2(ServiceChannel* connection, void* channel) {
    CallEntry<decltype(CloseHiwRequestChannelExt2)>(kFileName, "CloseHiwRequestChannelExt2",
                                                    connection, channel);
}

void* SetInternalArraySize(std::int32_t size) {
    // Whatever pointer the entry returns is handed back unchanged, null included.
    return CallEntry<decltype(SetInternalArraySize)>(kFileName, "SetInternalArraySize", size);
}

void HiwSetQueueSleep(std::int32_t sleep) {
    CallEntry<decltype(HiwSetQueueSleep)>(kFileName, "HiwSetQueueSleep", sleep);
}

}  // namespace zok::HiwClientService
