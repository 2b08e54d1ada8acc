/*
 * Builds messages in a fixed in-object buffer. Append is the only writer: it cuts each append to
 * the remaining room and always rewrites the terminator. The number operators format into a small
 * local buffer and then append. Text and TextWithLineEnd toggle an uncounted line feed just past
 * the end.
 */
#include "framework/zok/LogMsg.h"

#include <cstdio>
#include <cstring>

namespace zok {

LogMsg::LogMsg(const char* text) {
    m_text[0] = '\0';
    *this << text;
}

LogMsg::LogMsg(const LogMsg& other) {
    // Starts empty and copies only the other message's counted characters, which leaves out any
    // line feed it has pending.
    m_text[0] = '\0';
    Append(other.m_text, other.m_length);
}

LogMsg& LogMsg::operator=(const LogMsg& other) {
    // Without this check, self-assignment would zero the length before copying and lose the text.
    if (this != &other) {
        m_length = 0;
        m_text[0] = '\0';
        Append(other.m_text, other.m_length);
    }
    return *this;
}

LogMsg::~LogMsg() = default;

void LogMsg::Append(const char* text, std::size_t count) {
    // At 1999 characters the buffer is full, and further appends do nothing.
    if (m_length >= kCapacity - 1) {
        return;
    }
    // Example: at length 1995 an append of 10 characters copies 4, which brings the length to 1999
    // with the terminator at index 1999.
    const std::size_t room = kCapacity - 1 - m_length;
    if (count > room) {
        count = room;
    }
    std::memcpy(m_text + m_length, text, count);
    m_length += count;
    m_text[m_length] = '\0';
}

LogMsg& LogMsg::operator<<(const char* text) {
    if (text == nullptr) {
        text = "<null msg>";
    }
    Append(text, std::strlen(text));
    return *this;
}

// Numbers are formatted into a local buffer and appended like text, so digits
// that do not fit are cut rather than overrunning the message.
LogMsg& LogMsg::operator<<(std::uint16_t value) {
    // Widening sends 16-bit values through the decimal 32-bit formatters.
    return *this << std::uint32_t{value};
}

LogMsg& LogMsg::operator<<(std::int16_t value) {
    return *this << std::int32_t{value};
}

LogMsg& LogMsg::operator<<(std::uint32_t value) {
    // 16 bytes hold the longest 32-bit value, "-2147483648" (11 characters), together with its
    // terminator.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    Append(digits, static_cast<std::size_t>(n));
    return *this;
}

LogMsg& LogMsg::operator<<(std::int32_t value) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    Append(digits, static_cast<std::size_t>(n));
    return *this;
}

LogMsg& LogMsg::operator<<(std::uint64_t value) {
    // At most 16 hex digits plus a terminator, well under 24.
    char digits[24];
    const int n =
        std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
    Append(digits, static_cast<std::size_t>(n));
    return *this;
}

const char* LogMsg::Text() {
    m_text[m_length] = '\0';  // drops a line end left by TextWithLineEnd
    return m_text;
}

const char* LogMsg::TextWithLineEnd() {
    // The line feed goes at index m_length and m_length is left unchanged; Text later overwrites
    // it with the terminator.
    if (m_length + 1 < kCapacity) {
        m_text[m_length] = '\n';
        m_text[m_length + 1] = '\0';
    }
    return m_text;
}

}  // namespace zok
