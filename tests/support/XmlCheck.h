#pragma once

// Whether a text is a well-formed XML 1.0 document, asked of a strict
// parser (expat). pugixml, which the system reads XML with, accepts control
// characters, broken UTF-8, U+FFFF and a bare "&", so it cannot tell.

#include <string>
#include <string_view>

#include <expat.h>

namespace xmltest {

// Empty when the text is a well-formed document; otherwise the parser's
// reason with its line and column.
inline std::string not_well_formed(std::string_view text) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool parsed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    std::string reason;
    if (!parsed) {
        reason = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                 std::to_string(XML_GetCurrentColumnNumber(parser));
    }
    XML_ParserFree(parser);
    return reason;
}

}  // namespace xmltest
