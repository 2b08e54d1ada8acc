// Any bytes as an HTTP header: the parser either fills the record or throws
// HTTPParseFailed, never reads or writes outside the data, and stores a
// header length inside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/KPXClient/HTTPParseFailed.h"
#include "src/KPXClient/KPXSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> copy(data, data + size);
    PLUV::HttpHeader header;
    try {
        PLUV::KPXSession::parse_http_header(copy.data(), static_cast<std::uint32_t>(size), header);
    } catch (const PLUV::HTTPParseFailed& e) {
        if (e.get_status() != 400) {
            std::abort();
        }
    }
    if (header.header_length > size) {
        std::abort();
    }
    return 0;
}
