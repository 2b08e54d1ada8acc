#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "framework/zok/Error.h"

namespace zok {

// A read-only view of the values the parameter service hands to a response
// handler. Indexing checks its bound.
template <class T>
class ConstantVector {
public:
    // Thrown for an index at or beyond the size.
    class IndexOutOfBounds : public Error {
    public:
        IndexOutOfBounds(std::uint32_t size, std::uint32_t index)
            : Error(text(size, index).c_str()) {}

    private:
        static std::string text(std::uint32_t size, std::uint32_t index) {
            char numbers[64];
            std::snprintf(numbers, sizeof numbers, "Size %x Index %x", size, index);
            return std::string("A vector type was accessed beyonds it last element. ") + numbers;
        }
    };

    ConstantVector() = default;
    explicit ConstantVector(std::vector<T> values) : m_values(std::move(values)) {}

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_values.size()); }
    const T& operator[](std::uint32_t index) const {
        if (index >= m_values.size()) {
            throw IndexOutOfBounds(size(), index);
        }
        return m_values[index];
    }

private:
    std::vector<T> m_values;
};

}  // namespace zok
