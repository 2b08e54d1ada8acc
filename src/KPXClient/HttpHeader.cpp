/*
 * Empties the header for the next message. The field list keeps its room, and status_line is left
 * as it was.
 */
#include "src/KPXClient/HttpHeader.h"

namespace PLUV {

void HttpHeader::reset() {
    fields.clear();
    request_line.method.clear();
    request_line.uri.clear();
    request_line.version.clear();
    header_length = 0;
    body = nullptr;
    content_length = 0;
    kind = NONE;
    close = false;
}

}  // namespace PLUV
