#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/zok/Error.h"

namespace zok {

// One message for the management framework's log service: a severity code, a
// message number, the message text followed by its parameters, and a flag
// handed to the service unchanged. A plain value.
class LogEntry {
public:
    // One row of the severity table: codes 0 to 4 are named "Harmless",
    // "Warning ", "Critical", "Clear   " and "Unknown " (eight characters).
    struct SeverityToName {
        std::int32_t code;
        const char* name;
    };

    // More than 65535 texts: "ERROR: There are too many log messages for the
    // LogEntry to handle. Number of messages: <count>".
    class ErrorTooManyMessages : public Error {
    public:
        explicit ErrorTooManyMessages(std::size_t count);
    };

    static constexpr std::size_t kMaxMessages = 65535;

    // Severity 0, number 0, no texts, flag true.
    LogEntry() = default;

    // The constructors below take the message text first and then the
    // parameters in order; a null message text is an empty text. They throw
    // ErrorTooManyMessages when that makes more than kMaxMessages texts.
    LogEntry(std::int32_t severity, std::int32_t messageNumber, const char* message,
             const std::vector<std::string>& parameters, bool flag);

    // A null parameter throws zok::CodingError.
    LogEntry(std::int32_t severity, std::int32_t messageNumber, const char* message,
             const std::vector<const char*>& parameters, bool flag);

    // Message number 0.
    LogEntry(std::int32_t severity, const char* message, const std::vector<std::string>& parameters,
             bool flag);

    // An empty message text.
    LogEntry(std::int32_t severity, std::int32_t messageNumber,
             const std::vector<std::string>& parameters, bool flag);

    // Appends one text. A null pointer throws zok::CodingError
    // "ERROR: Coding Error: LogEntry::AddParameter. Null char* passed in".
    void AddParameter(const char* text);
    void AddParameter(const std::string& text);

    std::size_t MessageCount() const { return m_messages.size(); }

    // Length and text of text number `index`; an index not below
    // MessageCount() throws zok::CodingError "... Index beyond array bounds".
    std::size_t MessageSize(std::size_t index) const;
    const char* Message(std::size_t index) const;

    std::int32_t Severity() const { return m_severity; }
    std::int32_t MessageNumber() const { return m_messageNumber; }
    const std::vector<std::string>& Messages() const { return m_messages; }
    bool Flag() const { return m_flag; }

    bool operator==(const LogEntry& other) const;
    bool operator!=(const LogEntry& other) const { return !(*this == other); }

    // The name of this entry's severity; a code outside 0 to 4 gives
    // "Unknown" (without trailing blanks).
    std::string SeverityAsText() const;

    // The code whose name equals `name` exactly, trailing blanks included;
    // otherwise 0 for "Informational" and 4 for anything else.
    static std::int32_t SeverityFromText(const char* name);

private:
    void CheckCount() const;

    std::int32_t m_severity = 0;
    std::int32_t m_messageNumber = 0;
    std::vector<std::string> m_messages;
    bool m_flag = true;
};

}  // namespace zok
