#include "kpxapi/tcpmsg/Frame.h"

#include <cstring>

#include "kpxapi/tcpmsg/Exception.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TCPMSG {

namespace {

// The sum of the bytes, copied to `to` on the way when kCopy: one pass over
// a received payload instead of a sum and then a copy.
template <bool kCopy>
std::uint8_t sum_bytes(const unsigned char* p, std::size_t length, unsigned char* to) {
    std::uint64_t total = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the sum of absolute differences against zero
    // adds each half's eight bytes into a 64-bit lane.
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;
    __m128i b = zero;
    for (; length >= 32; length -= 32, p += 32) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        if (kCopy) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), y);
            to += 32;
        }
        a = _mm_add_epi64(a, _mm_sad_epu8(x, zero));
        b = _mm_add_epi64(b, _mm_sad_epu8(y, zero));
    }
    a = _mm_add_epi64(a, b);
    total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(a)) +
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
#endif
    // Eight bytes at a time: the even and the odd bytes of each word are
    // added into 16-bit lanes, which cannot overflow within 256 words.
    constexpr std::uint64_t kLanes = 0x00FF00FF00FF00FFull;
    while (length >= 8) {
        std::size_t words = length / 8 < 256 ? length / 8 : 256;
        length -= words * 8;
        std::uint64_t even = 0;
        std::uint64_t odd = 0;
        for (; words > 0; --words, p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if (kCopy) {
                std::memcpy(to, &w, sizeof w);
                to += 8;
            }
            even += w & kLanes;
            odd += (w >> 8) & kLanes;
        }
        for (int shift = 0; shift < 64; shift += 16) {
            total += (even >> shift) & 0xFFFF;
            total += (odd >> shift) & 0xFFFF;
        }
    }
    for (; length > 0; --length) {
        if (kCopy) {
            *to++ = *p;
        }
        total += *p++;
    }
    return static_cast<std::uint8_t>(total);
}

}  // namespace

std::uint8_t Frame::checksum(const void* data, std::size_t length) {
    return sum_bytes<false>(static_cast<const unsigned char*>(data), length, nullptr);
}

std::uint8_t Frame::copy_and_checksum(void* to, const void* from, std::size_t length) {
    return sum_bytes<true>(static_cast<const unsigned char*>(from), length,
                           static_cast<unsigned char*>(to));
}

void Frame::write_header(std::uint8_t checksum, std::uint32_t length, unsigned char* out) {
    out[0] = checksum;
    out[1] = static_cast<unsigned char>(length >> 16);
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
}

void Frame::write_checked_header(const void* payload, std::size_t length, unsigned char* out) {
    if (length == 0) {
        throw InvalidMsgException("ConnectionImpl::send:Length cannot be zero");
    }
    if (length > kMaxLength) {
        throw InvalidMsgException("ConnectionImpl::send:string too large",
                                  static_cast<int>(length));
    }
    write_header(checksum(payload, length), static_cast<std::uint32_t>(length), out);
}

void Frame::read_header(const unsigned char* in, std::uint8_t* checksum, std::uint32_t* length) {
    *checksum = in[0];
    *length = (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

}  // namespace TCPMSG
