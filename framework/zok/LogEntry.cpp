/*
 * Builds log entries as a severity, a message number, an ordered list of texts (message first,
 * then parameters) and a flag. It checks the text count against kMaxMessages once construction is
 * complete. Bounds are checked on indexed reads. Severity codes and their fixed-width names are
 * translated in both directions through one table.
 */
#include "framework/zok/LogEntry.h"

#include <cstring>

#include "framework/zok/CodingError.h"
#include "framework/zok/TextOrEmpty.h"

namespace zok {

namespace {

// The names are padded to eight characters, so SeverityFromText matches "Warning " but not
// "Warning"; the second form gives 4.
constexpr LogEntry::SeverityToName kSeverityTable[] = {
    {0, "Harmless"}, {1, "Warning "}, {2, "Critical"}, {3, "Clear   "}, {4, "Unknown "}};

}  // namespace

LogEntry::ErrorTooManyMessages::ErrorTooManyMessages(std::size_t count)
    : Error("There are too many log messages for the LogEntry to handle. Number of messages: ") {
    // Decimal even beyond 32 bits: the 64-bit append writes hexadecimal.
    *this << std::to_string(count).c_str();
}

LogEntry::LogEntry(std::int32_t severity, std::int32_t messageNumber, const char* message,
                   const std::vector<std::string>& parameters, bool flag)
    : m_severity(severity), m_messageNumber(messageNumber), m_flag(flag) {
    // The extra slot is for the message text, which always comes first.
    m_messages.reserve(parameters.size() + 1);
    AddParameter(TextOrEmpty(message));
    // Strings cannot be null, so parameters are appended directly without the null check of
    // AddParameter.
    m_messages.insert(m_messages.end(), parameters.begin(), parameters.end());
    // The count is checked only after every text is in, so the object that throws is discarded.
    // Example: 65535 parameters plus the message make 65536 texts, which throws.
    CheckCount();
}

LogEntry::LogEntry(std::int32_t severity, std::int32_t messageNumber, const char* message,
                   const std::vector<const char*>& parameters, bool flag)
    : m_severity(severity), m_messageNumber(messageNumber), m_flag(flag) {
    m_messages.reserve(parameters.size() + 1);
    AddParameter(TextOrEmpty(message));
    // Each pointer goes through AddParameter, so a null parameter throws CodingError partway
    // through, before the count is checked.
    for (const char* parameter : parameters) {
        AddParameter(parameter);
    }
    CheckCount();
}

// Delegates with message number 0, so all checks of the main constructor apply.
LogEntry::LogEntry(std::int32_t severity, const char* message,
                   const std::vector<std::string>& parameters, bool flag)
    : LogEntry(severity, 0, message, parameters, flag) {}

// Delegates with an empty message text, which still takes the first slot.
LogEntry::LogEntry(std::int32_t severity, std::int32_t messageNumber,
                   const std::vector<std::string>& parameters, bool flag)
    : LogEntry(severity, messageNumber, "", parameters, flag) {}

void LogEntry::CheckCount() const {
    if (m_messages.size() > kMaxMessages) {
        throw ErrorTooManyMessages(m_messages.size());
    }
}

void LogEntry::AddParameter(const char* text) {
    if (text == nullptr) {
        throw CodingError("LogEntry::AddParameter", "Null char* passed in");
    }
    m_messages.emplace_back(text);
}

void LogEntry::AddParameter(const std::string& text) {
    m_messages.push_back(text);
}

std::size_t LogEntry::MessageSize(std::size_t index) const {
    // Indexes run from 0 to MessageCount() - 1; index 0 is the message text itself.
    if (index >= m_messages.size()) {
        throw CodingError("LogEntry::MessageSize", "Index beyond array bounds");
    }
    return m_messages[index].size();
}

const char* LogEntry::Message(std::size_t index) const {
    if (index >= m_messages.size()) {
        throw CodingError("LogEntry::Message", "Index beyond array bounds");
    }
    return m_messages[index].c_str();
}

bool LogEntry::operator==(const LogEntry& other) const {
    // Texts compare element by element and in order, so the same parameters in another order make
    // the entries unequal.
    return m_severity == other.m_severity && m_messageNumber == other.m_messageNumber &&
           m_messages == other.m_messages && m_flag == other.m_flag;
}

std::string LogEntry::SeverityAsText() const {
    // Linear search of the five-row table; the fallback "Unknown" has no trailing blanks, unlike
    // the code-4 name "Unknown ".
    for (const SeverityToName& row : kSeverityTable) {
        if (row.code == m_severity) {
            return row.name;
        }
    }
    return "Unknown";
}

std::int32_t LogEntry::SeverityFromText(const char* name) {
    if (name == nullptr) {
        // A null name counts as unknown and gives code 4 without touching the table.
        return 4;
    }
    for (const SeverityToName& row : kSeverityTable) {
        if (std::strcmp(row.name, name) == 0) {
            return row.code;
        }
    }
    // "Informational" is an extra alias for code 0 that has no row of its own.
    return std::strcmp(name, "Informational") == 0 ? 0 : 4;
}

}  // namespace zok
