#pragma once

#include <cstdint>

namespace ONX {
class TCPConnection;
}

namespace PLUV {

class ConfigurationClientConsumer;
class ConfigurationClientProducer;

// One used slot of the console's ClientConnectionTable. Handlers work on a
// copy, so removing the slot while they run leaves their pointers in place
// (the objects themselves die with the slot).
struct ClientConnection {
    std::uint32_t countdown = 0;  // ticks left before the client counts as silent
    ConfigurationClientConsumer* writer = nullptr;
    ConfigurationClientProducer* reader = nullptr;
    ONX::TCPConnection* connection = nullptr;
    int index = -1;  // the slot, in copies
};

}  // namespace PLUV
