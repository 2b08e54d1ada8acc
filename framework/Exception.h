#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace ONX {

// Root of every framework and component exception. It is a value: thrown by
// value, caught by reference, and copied whole.
//
// The text, file and info fields hold at most 255 characters each; a longer
// source is cut without notice and a null or empty one leaves the field
// empty. what() is the standard base's own and does not report the text:
// read it through get_text() or the printed form (operator<< below).
class Exception : public std::exception {
public:
    // No code, empty info.
    Exception(const char* text, const char* file, int line);
    // With a code, which the printed form always shows (also 0).
    Exception(const char* text, const char* file, int line, int code);
    // With an info string (its characters up to the first zero, if any).
    Exception(const char* text, const char* file, int line, const std::string& info);

    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    const char* get_text() const { return m_text; }
    const char* get_file() const { return m_file; }
    const char* get_info() const { return m_info; }
    int get_line() const { return m_line; }
    int get_code() const { return m_code; }
    bool has_code() const { return m_code_given; }

private:
    static constexpr int kFieldSize = 256;

    char m_text[kFieldSize];
    char m_file[kFieldSize];
    int m_line;
    char m_info[kFieldSize];
    int m_code;
    bool m_code_given;
};

// Writes the text, " FILE: " file, " LINE: " line, " CODE: " code (only when
// a code was given), " INFO: " info (only when not empty) and a line end,
// which also flushes. Callers write an exception last on their line.
std::ostream& operator<<(std::ostream& out, const Exception& e);

}  // namespace ONX

// Declare a subclass of ONX::Exception in one of its three forms. Each takes
// the class name and its fixed text (which begins with the class name):
//   plain      Name(file, line)
//   with code  Name(file, line, code)      the code is printed
//   with info  Name(file, line, info)      the info is printed when not empty
// The throw site passes its own source file and line (__FILE__, __LINE__).
#define ONX_PLAIN_EXCEPTION(Name, Text)                                          \
    class Name : public ::ONX::Exception {                                       \
    public:                                                                      \
        Name(const char* file, int line) : ::ONX::Exception(Text, file, line) {} \
    }

#define ONX_CODE_EXCEPTION(Name, Text)                                                           \
    class Name : public ::ONX::Exception {                                                       \
    public:                                                                                      \
        Name(const char* file, int line, int code) : ::ONX::Exception(Text, file, line, code) {} \
    }

#define ONX_INFO_EXCEPTION(Name, Text)                            \
    class Name : public ::ONX::Exception {                        \
    public:                                                       \
        Name(const char* file, int line, const std::string& info) \
            : ::ONX::Exception(Text, file, line, info) {}         \
    }
