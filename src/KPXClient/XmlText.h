#pragma once

#include <string>
#include <string_view>

namespace PLUV {

// Writers of outside text (from handlers, requests or peers) into XML that
// stays well-formed whatever the text holds.

// Appends text as the content of CDATA sections: every "]]>" is split
// across two sections, and control bytes that XML cannot hold (below 0x20
// except tab, line feed and carriage return) become '?'.
void append_cdata(std::string& out, std::string_view text);

// The text as an XML element name: bytes other than ASCII letters, digits,
// '_', '-' and '.' become '_', a name that would start with a digit, '-' or
// '.' gets a leading '_', and the empty name becomes "_". Equal to the text
// when that is a valid name already.
std::string xml_element_name(std::string_view text);

}  // namespace PLUV
