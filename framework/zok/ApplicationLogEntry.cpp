/*
 * Builds the value the log service takes as one alarm. TextOrEmpty is applied to the application
 * name in both constructors, so the string member is never built from a null pointer.
 */
#include "framework/zok/ApplicationLogEntry.h"

#include "framework/zok/TextOrEmpty.h"

namespace zok {

// The members are initialised in the order they are declared, and the log entry is copied last.
ApplicationLogEntry::ApplicationLogEntry(const DateTimeEntry& dateTime, const LogEntry& entry,
                                         const char* applicationName, std::uint32_t processId,
                                         std::uint32_t threadId)
    : m_dateTime(dateTime),
      m_applicationName(TextOrEmpty(applicationName)),
      m_processId(processId),
      m_threadId(threadId),
      m_entry(entry) {}

// m_entry is left default-constructed here. Callers fill it in afterwards through the non-const
// Entry().
ApplicationLogEntry::ApplicationLogEntry(std::uint32_t processId, std::uint32_t threadId,
                                         const DateTimeEntry& dateTime, const char* applicationName)
    : m_dateTime(dateTime),
      m_applicationName(TextOrEmpty(applicationName)),
      m_processId(processId),
      m_threadId(threadId) {}

}  // namespace zok
