// Stand-in for the management framework's parameter-service client library:
// a request channel bound to a framework connection and a response handler.

#include <cstdint>

namespace zok {
class ServiceChannel;
class ParameterServiceResponseHandler;
}  // namespace zok

namespace {

struct HiwRequestChannel {
    zok::ParameterServiceResponseHandler* handler;
    zok::ServiceChannel* connection;
};

}  // namespace

// Null when there is no connection: no channel could be opened.
extern "C" void* OpenHiwRequestChannel(zok::ParameterServiceResponseHandler* handler,
                                       zok::ServiceChannel* connection, void*, std::uint32_t) {
    if (connection == nullptr) {
        return nullptr;
    }
    return new HiwRequestChannel{handler, connection};
}

extern "C" void CloseHiwRequestChannel(zok::ServiceChannel*, void* channel) {
    delete static_cast<HiwRequestChannel*>(channel);
}
