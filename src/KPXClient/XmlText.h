#pragma once

#include <string>
#include <string_view>

namespace PLUV {

// Outside text (from handlers) made into XML names, so that it stays
// well-formed XML whatever the text holds. Texts written as element text,
// attribute values or CDATA go through QOR_NAMESPACE::XmlEscaper.

// The text as an XML element name: bytes other than ASCII letters, digits,
// '_', '-' and '.' become '_', a name that would start with a digit, '-' or
// '.' gets a leading '_', and the empty name becomes "_". Equal to the text
// when that is a valid name already.
std::string xml_element_name(std::string_view text);

}  // namespace PLUV
