// Any bytes as a stream of pipelined requests, framed as the accepted
// session frames them: each complete header is parsed and checked, and the
// body it announces is taken from the bytes behind it. A header is either
// refused with 400, 411 or 505 or gives lengths that stay inside the data
// and the receive buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/KPXClient/HTTPParseFailed.h"
#include "src/KPXClient/KPXClientSession.h"

namespace {

struct Framing : PLUV::KPXClientSession {
    using PLUV::KPXSession::find_header_end;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using PLUV::KPXSession;
    if (size > KPXSession::kBufferSize) {
        return 0;
    }
    std::vector<char> copy(data, data + size);
    std::uint32_t at = 0;
    const auto total = static_cast<std::uint32_t>(size);
    while (at < total) {
        char* start = copy.data() + at;
        const std::uint32_t unread = total - at;
        if (Framing::find_header_end(start, unread) < 0) {
            break;
        }
        PLUV::HttpHeader header;
        try {
            PLUV::KPXClientSession::parse_request_header(start, unread, header);
        } catch (const PLUV::HTTPParseFailed& e) {
            const int status = e.get_status();
            if (status != 400 && status != 411 && status != 505) {
                std::abort();
            }
            break;
        }
        if (header.kind != PLUV::HttpHeader::REQUEST || header.header_length > unread ||
            header.content_length < 0 ||
            static_cast<std::uint64_t>(header.header_length) +
                    static_cast<std::uint32_t>(header.content_length) >
                KPXSession::kBufferSize) {
            std::abort();
        }
        const auto body_length = static_cast<std::uint32_t>(header.content_length);
        if (unread - header.header_length < body_length) {
            break;  // the session waits for the rest
        }
        // The body lies inside the data: touch its ends.
        volatile char edge = body_length > 0 ? start[header.header_length + body_length - 1] : 0;
        (void)edge;
        at += header.header_length + body_length;
    }
    return 0;
}
