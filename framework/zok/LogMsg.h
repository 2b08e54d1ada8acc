#pragma once

#include <cstddef>
#include <cstdint>

namespace zok {

// A message text of fixed capacity that lives inside the object, so building
// one never allocates: the base of every error of the zok client library.
//
// The text holds at most kCapacity - 1 characters and is always terminated;
// appends that do not fit are cut off. Numbers append as digits: signed and
// unsigned 16- and 32-bit values in decimal, unsigned 64-bit values in
// lowercase hexadecimal without prefix or leading zeros.
class LogMsg {
public:
    static constexpr std::size_t kCapacity = 2000;

    // A null text appends "<null msg>".
    explicit LogMsg(const char* text);
    LogMsg(const LogMsg& other);
    LogMsg& operator=(const LogMsg& other);
    virtual ~LogMsg();

    LogMsg& operator<<(const char* text);
    LogMsg& operator<<(std::uint16_t value);
    LogMsg& operator<<(std::int16_t value);
    LogMsg& operator<<(std::uint32_t value);
    LogMsg& operator<<(std::int32_t value);
    LogMsg& operator<<(std::uint64_t value);

    // The text, without a line end left by TextWithLineEnd.
    const char* Text();

    // The text followed by a line feed that is not counted in the length: the
    // next append overwrites it. A text of kCapacity - 1 characters has no
    // room left and gets none.
    const char* TextWithLineEnd();

    std::uint64_t Length() const { return m_length; }

private:
    void Append(const char* text, std::size_t count);

    std::uint64_t m_length = 0;
    char m_text[kCapacity];
};

}  // namespace zok
