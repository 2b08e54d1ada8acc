/*
 * Builds the exception's message from the path, the line number and the reason, and keeps the path
 * and line for callers.
 */
#include "hvn/DictionaryException.h"

namespace HVN_DATADICTIONARY {

namespace {

std::string describe(const std::string& path, unsigned line, const std::string& reason) {
    std::string text = path;
    if (line != 0) {
        text += ':';
        text += std::to_string(line);
    }
    text += ": ";
    text += reason;
    return text;
}

}  // namespace

DictionaryException::DictionaryException(const std::string& path, unsigned line,
                                         const std::string& reason)
    : std::runtime_error(describe(path, line, reason)), m_path(path), m_line(line) {}

}  // namespace HVN_DATADICTIONARY
