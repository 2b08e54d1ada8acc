// Stand-in for the management framework's log-service client library: each
// alarm travels as one text line over the framework connection, so any TCP
// listener can watch them.
//
// A line is "alarm" followed by tab-separated fields key=value: severity,
// number, date (YYYYMMDD), time (HH:MM:SS), application, pid, tid, flag (0 or
// 1), text (the message text) and one parameter field per parameter, then a
// line feed. Backslash, tab, carriage return and line feed inside values are
// written as \\, \t, \r and \n.

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/zok/ApplicationLogEntry.h"
#include "framework/zok/Error.h"
#include "framework/zok/LogServiceRequestChannel.h"
#include "framework/zok/standin/ServiceChannel.h"

namespace {

void AppendEscaped(std::string& line, const std::string& value) {
    for (const char c : value) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\n':
                line += "\\n";
                break;
            default:
                line += c;
        }
    }
}

void AppendField(std::string& line, const char* key, const std::string& value) {
    line += '\t';
    line += key;
    line += '=';
    AppendEscaped(line, value);
}

class LogChannel final : public zok::LogServiceRequestChannel {
public:
    explicit LogChannel(zok::ServiceChannel& connection) : m_connection(connection) {}

    void Send(std::int32_t, const zok::ApplicationLogEntry& alarm) override {
        const zok::LogEntry& entry = alarm.Entry();
        const zok::DateTimeEntry& when = alarm.DateTime();
        char time[16];
        std::snprintf(time, sizeof time, "%02u:%02u:%02u", when.Hour(), when.Minute(),
                      when.Second());
        std::string line = "alarm";
        AppendField(line, "severity", std::to_string(entry.Severity()));
        AppendField(line, "number", std::to_string(entry.MessageNumber()));
        AppendField(line, "date", when.DateAsText());
        AppendField(line, "time", time);
        AppendField(line, "application", alarm.ApplicationName());
        AppendField(line, "pid", std::to_string(alarm.ProcessId()));
        AppendField(line, "tid", std::to_string(alarm.ThreadId()));
        AppendField(line, "flag", entry.Flag() ? "1" : "0");
        const std::vector<std::string>& texts = entry.Messages();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            AppendField(line, i == 0 ? "text" : "parameter", texts[i]);
        }
        line += '\n';
        m_connection.WriteLine(line);
    }

private:
    zok::ServiceChannel& m_connection;
};

}  // namespace

extern "C" zok::LogServiceRequestChannel* OpenLogServiceRequestChannel(
    void*, zok::ServiceChannel* connection, void*, void*, std::int32_t) {
    if (connection == nullptr) {
        throw zok::Error("LogClientService: no framework connection");
    }
    return new LogChannel(*connection);
}

extern "C" void CloseLogServiceRequestChannel(zok::ServiceChannel*,
                                              zok::LogServiceRequestChannel* channel) {
    delete channel;
}
