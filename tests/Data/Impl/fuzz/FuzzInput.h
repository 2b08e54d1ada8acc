// The input of a codec fuzz target: its first byte picks what to do, the
// rest is copied into an exact-size heap block so that any read past it is
// caught.

#ifndef TESTS_DATA_IMPL_FUZZ_FUZZINPUT_H
#define TESTS_DATA_IMPL_FUZZ_FUZZINPUT_H

#include <cstdint>
#include <cstring>
#include <memory>

namespace codecfuzz {

struct FuzzInput {
    // Requires size >= 1.
    FuzzInput(const uint8_t* input, size_t size)
        : op(input[0]), size(size - 1), bytes(new unsigned char[size]) {
        std::memcpy(bytes.get(), input + 1, this->size);
    }
    unsigned char* data() { return bytes.get(); }
    unsigned char* end() { return bytes.get() + size; }

    uint8_t op;
    size_t size;  // one spare byte follows the data (for a terminating NUL)
    std::unique_ptr<unsigned char[]> bytes;
};

}  // namespace codecfuzz

#endif  // TESTS_DATA_IMPL_FUZZ_FUZZINPUT_H
