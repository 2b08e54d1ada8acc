/*
 * Fills the fixed fields of ONX::Exception from its constructors and copies them whole on copy or
 * assignment, so an exception holds no heap memory. operator<< builds the printed form from the
 * getters.
 */
#include "framework/Exception.h"

#include <cstring>

namespace ONX {
namespace {

// Copies at most size - 1 characters of source and ends them with a zero.
void fill(char* field, int size, const char* source) {
    std::size_t n = 0;
    if (source != nullptr) {
        // strnlen stops at size - 1, so with the 256-byte fields a 300-character source keeps 255
        // characters and the zero lands at index 255.
        n = strnlen(source, static_cast<std::size_t>(size - 1));
        std::memcpy(field, source, n);
    }
    // Also reached for a null source, where n is still 0 and the field becomes empty.
    field[n] = '\0';
}

}  // namespace

Exception::Exception(const char* text, const char* file, int line)
    : m_line(line), m_code(0), m_code_given(false) {
    fill(m_text, kFieldSize, text);
    fill(m_file, kFieldSize, file);
    // The info field must still be terminated, since get_info and operator<< read it as a string.
    m_info[0] = '\0';
}

Exception::Exception(const char* text, const char* file, int line, int code)
    : m_line(line), m_code(code), m_code_given(true) {
    fill(m_text, kFieldSize, text);
    fill(m_file, kFieldSize, file);
    m_info[0] = '\0';
}

Exception::Exception(const char* text, const char* file, int line, const std::string& info)
    : m_line(line), m_code(0), m_code_given(false) {
    fill(m_text, kFieldSize, text);
    fill(m_file, kFieldSize, file);
    fill(m_info, kFieldSize, info.c_str());
}

Exception::Exception(const Exception& other)
    : std::exception(),
      m_line(other.m_line),
      m_code(other.m_code),
      m_code_given(other.m_code_given) {
    // Whole arrays are copied, bytes past the terminator included, so no length scan is needed.
    std::memcpy(m_text, other.m_text, sizeof m_text);
    std::memcpy(m_file, other.m_file, sizeof m_file);
    std::memcpy(m_info, other.m_info, sizeof m_info);
}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) {
        std::memcpy(m_text, other.m_text, sizeof m_text);
        std::memcpy(m_file, other.m_file, sizeof m_file);
        std::memcpy(m_info, other.m_info, sizeof m_info);
        m_line = other.m_line;
        m_code = other.m_code;
        m_code_given = other.m_code_given;
    }
    return *this;
}

Exception::~Exception() = default;

std::ostream& operator<<(std::ostream& out, const Exception& e) {
    out << e.get_text() << " FILE: " << e.get_file() << " LINE: " << e.get_line();
    if (e.has_code()) {
        out << " CODE: " << e.get_code();
    }
    // An empty info is detected by its first byte, so a zero-length info string and no info print
    // alike.
    if (e.get_info()[0] != '\0') {
        out << " INFO: " << e.get_info();
    }
    return out << std::endl;
}

}  // namespace ONX
