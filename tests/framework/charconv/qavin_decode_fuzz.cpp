// Decodes arbitrary bytes as QAVIN and checks the promises every return makes;
// then writes the decoded text back through the QAVIN encoders and reads it
// again, and pushes the raw bytes as code units through all five encoders.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/charconv/CharsetEncoders.h"
#include "framework/charconv/QavinDecoder.h"

namespace {

void require(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A zero within the first `capacity` units.
bool terminated(const std::vector<uint16_t>& buf) {
    for (uint16_t u : buf) {
        if (u == 0) {
            return true;
        }
    }
    return false;
}

using Encoder = int (*)(const uint16_t*, int32_t, char*, int32_t, const char*, int*, uint32_t);

void reencode(Encoder encode, const uint16_t* units, int32_t count) {
    std::vector<char> bytes(static_cast<size_t>(count) * 8 + 1);
    int replaced = 0;
    const int n = encode(units, count, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr,
                         &replaced, kEncodeUnderscorePairs);
    require(n >= 0 && bytes[static_cast<size_t>(n)] == 0);
    if (replaced != 0) {
        return;
    }
    std::vector<uint16_t> again(static_cast<size_t>(n) * 2 + 2);
    const int m = qavin_to_ucs2(bytes.data(), n, again.data(), static_cast<int32_t>(again.size()));
    // Units the encoder dropped (private use) do not come back.
    std::vector<uint16_t> kept;
    for (int32_t i = 0; i < count; ++i) {
        if (units[i] < 0xF000 || units[i] > 0xF43F) {
            kept.push_back(units[i]);
        }
    }
    require(m == static_cast<int>(kept.size()));
    require(std::equal(kept.begin(), kept.end(), again.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    // The first byte picks a small capacity, or (0xFF) one that always fits.
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int32_t len = static_cast<int32_t>(size - 1);
    const int32_t capacity = data[0] == 0xFF ? 2 * len + 1 : data[0] % 32;
    std::vector<uint16_t> buf(static_cast<size_t>(capacity > 0 ? capacity : 0), 0xCCCC);
    int replaced = -1;
    uint16_t language = 0xBEEF;
    const int result =
        qavin_to_ucs2(text, len, buf.data(), capacity, nullptr, &replaced, &language);
    require(result >= -2);
    if (capacity < 2) {
        require(result == -2);
        return 0;
    }
    if (data[0] == 0xFF) {
        require(result != -2);  // at most two units per byte
    }
    if (result >= 0) {
        require(result < capacity && buf[static_cast<size_t>(result)] == 0);
        reencode(ucs2_to_iso2022j, buf.data(), result);
        reencode(ucs2_to_iso2022c, buf.data(), result);
    } else {
        require(terminated(buf));
    }

    std::vector<uint16_t> units(static_cast<size_t>(len) / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), text, units.size() * 2);
    }
    char out[64];
    const int32_t count = static_cast<int32_t>(units.size());
    const int32_t cap = 1 + data[0] % 63;
    require(ucs2_to_iso2022j(units.data(), count, out, cap, nullptr, nullptr, 1) >= -2);
    require(ucs2_to_iso2022c(units.data(), count, out, cap, nullptr, nullptr, 0) >= -2);
    require(ucs2_to_vanq(units.data(), count, out, cap, nullptr, nullptr, 1) >= -2);
    require(ucs2_to_shiftjis(units.data(), count, out, cap) >= -2);
    require(ucs2_to_big5(units.data(), count, out, cap) >= -2);
    return 0;
}
