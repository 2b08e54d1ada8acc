// Cuts arbitrary received bytes into frames, fed in pieces of a size the
// input chooses: nothing may crash or read out of bounds, every byte given is
// held until cut, and a checksum failure leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kpxapi/tcpmsg/Exception.h"
#include "kpxapi/tcpmsg/Frame.h"
#include "kpxapi/tcpmsg/FrameBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 17;
    TCPMSG::FrameBuffer buffer;
    std::string message;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        const std::size_t before = buffer.buffered();
        buffer.append(data + at, n);
        if (buffer.buffered() != before + n) {
            std::abort();
        }
        try {
            while (buffer.next(&message)) {
                if (message.size() > TCPMSG::Frame::kMaxLength) {
                    std::abort();
                }
            }
        } catch (const TCPMSG::InvalidMsgException&) {
            if (buffer.buffered() != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
