#pragma once

#include <cstdint>

namespace zok {

// A typed number from which a parameter-service item is built: value type 4
// carries the 64-bit integer, 5 the double. A plain value.
class HiwNumericValue {
public:
    HiwNumericValue() = default;
    HiwNumericValue(std::int32_t type, std::int64_t int64Value, double doubleValue)
        : m_type(type), m_int64Value(int64Value), m_doubleValue(doubleValue) {}

    std::int32_t Type() const { return m_type; }
    std::int64_t Int64Value() const { return m_int64Value; }
    double DoubleValue() const { return m_doubleValue; }

private:
    std::int32_t m_type = 0;
    std::int64_t m_int64Value = 0;
    double m_doubleValue = 0;
};

}  // namespace zok
