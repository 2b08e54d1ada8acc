#pragma once

#include <cstdint>
#include <string>

namespace threadUtilsNs {

// What every failing thread utility throws: a message and a code, which is the
// operating system's error code where the operation has one, else the
// offending value. Copied by value; it has no base class.
class Exception {
public:
    Exception(const std::string& message, int32_t code) : m_message(message), m_code(code) {}

    // Copies the message into *message when it is given; returns the code.
    int32_t get(std::string* message = nullptr) const {
        if (message != nullptr) {
            *message = m_message;
        }
        return m_code;
    }

private:
    std::string m_message;
    int32_t m_code;
};

}  // namespace threadUtilsNs
