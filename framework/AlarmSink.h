#pragma once

#include <string>

namespace ONX {

// Where the log manager hands numbered warning, error, critical and clear
// lines so that they can become alarms of the management framework. The log
// manager owns the attached sink (LogManager::set_alarm_sink).
//
// Both operations are called by the logging thread while it holds
// LogManager::m_lock, after the line's log and event records are written. They
// may write the log manager's own records (LogManager::write_manager_record).
// An exception escaping them is dropped by the log statement.
class AlarmSink {
public:
    virtual ~AlarmSink() = default;

    // True while lines are to be handed to raise() (forwarding on and a
    // connection held).
    virtual bool forwarding() const = 0;

    // One numbered line. `level_word` is "WARNING  ", "ERROR    ", "CRITICAL "
    // or "CLEAR    "; `application` is the statement's application name,
    // "ApplicationName" when it named none; `text` is the alarm text: the log
    // manager's identifier, " : ", the line's text and a line feed. Returns
    // true when an alarm was handed on (never for a warning).
    virtual bool raise(const char* level_word, int number, const char* application,
                       const std::string& text) = 0;
};

}  // namespace ONX
