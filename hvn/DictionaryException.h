// Thrown when a field-list file cannot be read or holds a malformed line.

#ifndef HVN_DICTIONARYEXCEPTION_H
#define HVN_DICTIONARYEXCEPTION_H

#include <stdexcept>
#include <string>

namespace HVN_DATADICTIONARY {

class DictionaryException : public std::runtime_error {
public:
    // The text reads "<path>:<line>: <reason>", or "<path>: <reason>" when
    // line is 0 (the file as a whole).
    DictionaryException(const std::string& path, unsigned line, const std::string& reason);

    const std::string& path() const { return m_path; }
    unsigned line() const { return m_line; }

private:
    std::string m_path;
    unsigned m_line;
};

}  // namespace HVN_DATADICTIONARY

#endif  // HVN_DICTIONARYEXCEPTION_H
