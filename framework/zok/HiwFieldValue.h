#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/zok/HiwNumericValue.h"

namespace zok {

// One parameter-service item: its name (path) with a value, or with the
// service's error code in place of a value. A plain value.
//
// Value types: 0 none, 1 string (string value), 2 integer (integer value),
// 3 binary, 4 64-bit integer and 5 double (byte data; the 8 bytes of the
// number in the machine's order). Null names and texts are empty.
class HiwFieldValue {
public:
    enum ValueTypes : std::int32_t {
        kNone = 0,
        kString = 1,
        kInteger = 2,
        kBinary = 3,
        kInt64 = 4,
        kDouble = 5,
    };

    // Marks an argument as the service's error code, which would otherwise be
    // taken for an integer value.
    struct WithError {
        std::int32_t code;
    };

    // No name, error 0, type none.
    HiwFieldValue() = default;
    // Error 1, type none: an item not (yet) answered.
    explicit HiwFieldValue(const char* name);
    HiwFieldValue(const char* name, WithError error);
    explicit HiwFieldValue(WithError error);
    HiwFieldValue(const char* name, const char* stringValue);
    HiwFieldValue(const char* name, std::int32_t intValue);
    // A copy of `length` bytes at `data` (which may be null only when
    // `length` is 0).
    HiwFieldValue(const char* name, const void* data, std::uint32_t length);
    // The numeric value's type; byte data for types 4 and 5 only.
    HiwFieldValue(const char* name, const HiwNumericValue& value);
    HiwFieldValue(std::string name, std::string stringValue, std::vector<std::uint8_t> data,
                  std::int32_t intValue, std::int32_t valueType, std::int32_t errorCode);

    const char* Name() const { return m_name.c_str(); }
    const char* FieldName() const { return m_name.c_str(); }
    std::int32_t ErrorCode() const { return m_errorCode; }

    // The value type; with `exact` false, types 4 and 5 report as 3.
    std::int32_t ValueType(bool exact) const;

    std::int32_t IntValue() const { return m_intValue; }
    const char* StrValue() const { return m_strValue.c_str(); }

    // Lengths of the string value, the name and the byte data; one of 2^32
    // or more throws zok::CriticalError.
    std::uint32_t StrLength() const;
    std::uint32_t FieldLength() const;
    std::uint32_t BinaryLength() const;

    // The byte data's address and length, or null and 0 when there is none.
    std::pair<const std::uint8_t*, std::uint32_t> BinaryValue() const;

    // The byte data read as a 64-bit integer or a double, whatever the value
    // type; 0 without byte data. Byte data of another length than 8 throws
    // zok::Error "ERROR: Invalid data size for integer64. Data size <n>"
    // (or "for double").
    std::int64_t Int64Value() const;
    double DoubleValue() const;

    // Replace the string or integer value; the value type stays.
    void SetStrValue(const char* value);
    void SetIntValue(std::int32_t value) { m_intValue = value; }

    bool IsNone() const { return m_valueType == kNone; }
    bool IsString() const { return m_valueType == kString; }
    bool IsInteger() const { return m_valueType == kInteger; }
    bool IsBinary() const { return m_valueType == kBinary; }
    bool IsInt64() const { return m_valueType == kInt64; }
    bool IsDouble() const { return m_valueType == kDouble; }

private:
    void ReadEight(void* out, const char* typeName) const;

    std::string m_name;
    std::int32_t m_errorCode = 0;
    std::int32_t m_valueType = kNone;
    std::int32_t m_intValue = 0;
    std::string m_strValue;
    std::vector<std::uint8_t> m_data;
};

}  // namespace zok
