#pragma once

#include <cstdint>
#include <string>

#include "src/KPXClient/HttpFields.h"

namespace PLUV {

// The parsed header of the HTTP message a session is working on. The generic
// parser (KPXSession::parse_http_header) fills the fields, kind, lines and
// header length; the session subclasses fill the body, content length and
// close flag after their own checks.
struct HttpHeader {
    enum Kind { NONE = 0, REQUEST = 1, RESPONSE = 2 };

    struct RequestLine {
        std::string method;
        std::string uri;
        std::string version;
    };
    struct StatusLine {
        int code = 0;
        std::string reason;
    };

    // Names are compared byte for byte: "content-length" is not
    // "Content-Length".
    HttpFields fields;
    // Bytes from the start of the message to just behind the CR LF of the
    // empty line that ends the header.
    std::uint32_t header_length = 0;
    const char* body = nullptr;
    std::int32_t content_length = 0;
    int kind = NONE;
    RequestLine request_line;
    bool close = false;
    // Kept by reset() until the next response is parsed.
    StatusLine status_line;

    // Empty fields and request line, zero length, body, kind and close flag.
    void reset();

    // The field's value, or null when the header has no field of that name.
    const std::string* find(std::string_view name) const { return fields.find(name); }
};

}  // namespace PLUV
