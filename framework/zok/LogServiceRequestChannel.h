#pragma once

#include <cstdint>

namespace zok {

class ApplicationLogEntry;

// The channel to the management framework's log service through which alarms
// travel. Made by OpenLogServiceRequestChannel and released only by
// CloseLogServiceRequestChannel; the process never deletes it.
class LogServiceRequestChannel {
public:
    virtual ~LogServiceRequestChannel() = default;

    // Hands one alarm to the log service. `reserved` is 0. Throws zok::Error
    // when the service does not take it. Safe to call from several threads.
    virtual void Send(std::int32_t reserved, const ApplicationLogEntry& entry) = 0;
};

}  // namespace zok
