#pragma once

#include <string>

#include "framework/ReferenceCounted.h"

namespace PLUV {

// The arguments of one console request line: `text` is the rest of the line
// after the command word, its end trimmed of everything but printable
// non-blank bytes and its start of blanks. A request with a non-empty
// `reason` is invalid; the reason goes into the failure reply.
class ConfigurationClientRequestBase : public ONX::ReferenceCounted {
public:
    explicit ConfigurationClientRequestBase(const std::string& rest);
    ~ConfigurationClientRequestBase() override;

    bool is_valid() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    const std::string& text() const { return m_text; }

    // Removes trailing bytes outside 0x21..0x7E (line ends, blanks, control
    // bytes, DEL, 8-bit bytes).
    static std::string trailing_trim(const std::string& text);
    // Removes leading blanks (0x20 only).
    static std::string leading_trim(const std::string& text);

protected:
    std::string m_reason;
    std::string m_text;
};

}  // namespace PLUV
