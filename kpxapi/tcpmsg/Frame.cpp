#include "kpxapi/tcpmsg/Frame.h"

namespace TCPMSG {

std::uint8_t Frame::checksum(const void* data, std::size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Several independent sums let the compiler vectorise the loop.
    std::uint32_t sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        sums[0] += p[i];
        sums[1] += p[i + 1];
        sums[2] += p[i + 2];
        sums[3] += p[i + 3];
    }
    for (; i < length; ++i) {
        sums[0] += p[i];
    }
    return static_cast<std::uint8_t>(sums[0] + sums[1] + sums[2] + sums[3]);
}

void Frame::write_header(std::uint8_t checksum, std::uint32_t length, unsigned char* out) {
    out[0] = checksum;
    out[1] = static_cast<unsigned char>(length >> 16);
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
}

void Frame::read_header(const unsigned char* in, std::uint8_t* checksum, std::uint32_t* length) {
    *checksum = in[0];
    *length = (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

}  // namespace TCPMSG
