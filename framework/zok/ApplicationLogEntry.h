#pragma once

#include <cstdint>
#include <string>

#include "framework/zok/DateTimeEntry.h"
#include "framework/zok/LogEntry.h"

namespace zok {

// One alarm as the log service takes it: when, which application, process
// and thread, and the log entry. A plain value.
class ApplicationLogEntry {
public:
    ApplicationLogEntry() = default;

    // Copies `entry`. A null application name is empty.
    ApplicationLogEntry(const DateTimeEntry& dateTime, const LogEntry& entry,
                        const char* applicationName, std::uint32_t processId,
                        std::uint32_t threadId);

    // With a default log entry.
    ApplicationLogEntry(std::uint32_t processId, std::uint32_t threadId,
                        const DateTimeEntry& dateTime, const char* applicationName);

    LogEntry& Entry() { return m_entry; }
    const LogEntry& Entry() const { return m_entry; }
    const DateTimeEntry& DateTime() const { return m_dateTime; }
    std::string ApplicationName() const { return m_applicationName; }
    std::uint32_t ProcessId() const { return m_processId; }
    std::uint32_t ThreadId() const { return m_threadId; }

private:
    DateTimeEntry m_dateTime;
    std::string m_applicationName;
    std::uint32_t m_processId = 0;
    std::uint32_t m_threadId = 0;
    LogEntry m_entry;
};

}  // namespace zok
