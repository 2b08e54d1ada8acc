#pragma once
// A test handler joining the running program's API port.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "tools/apihandler/FakeHandler.h"

namespace clienttest {

// Connects and heartbeats; true when the program knows the handler: it adds
// a handler before it answers the heartbeat, so the answer is the sign (the
// request alone may still be unread when the caller's next request arrives).
// The API port opens on the API server's thread a moment after LIVE and says
// so nowhere, so the connect is retried until it takes (bounded by wait).
inline bool connect_handler(apihandler::FakeHandler& handler, std::uint16_t port,
                            std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    int rc = handler.connect("127.0.0.1", port, 200);
    while (rc != 0 && std::chrono::steady_clock::now() < end) {
        // A pause between the attempts of the bounded retry, not a wait for
        // an event.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rc = handler.connect("127.0.0.1", port, 200);
    }
    if (rc != 0 || !handler.heartbeat()) {
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    std::shared_ptr<KPXAPI::KPXClientOut::Message> reply;
    return handler.wait_for(KPXAPI::KPXClientOut::HEARTBEAT_REP, &reply,
                            static_cast<int>(std::max<std::int64_t>(left.count(), 1000))) ==
           apihandler::FrameLink::MESSAGE;
}

}  // namespace clienttest
