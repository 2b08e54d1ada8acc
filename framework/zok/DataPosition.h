#pragma once

#include <cstdint>

namespace zok {

// One parameter opened for direct reading. Sizes are 32-bit, so values of
// 65,535 bytes and more are read whole.
class DataPosition {
public:
    virtual ~DataPosition();
    // The value's length in bytes.
    virtual std::uint32_t Length() = 0;
    // Reads the value into buffer (size bytes); *size becomes the bytes
    // read. False when the value cannot be read or does not fit.
    virtual bool Read(char* buffer, std::uint32_t* size) = 0;
};

}  // namespace zok
