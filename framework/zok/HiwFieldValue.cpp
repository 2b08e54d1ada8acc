/*
 * Builds parameter-service items from a name plus one typed value or an error code, and reads them
 * back. Null names and texts become empty through TextOrEmpty. Types 4 and 5 keep their number
 * only as eight raw bytes in m_data. The readers turn lengths into 32-bit values and decode those
 * eight bytes on request.
 */
#include "framework/zok/HiwFieldValue.h"

#include <cstring>

#include "framework/zok/Downcast.h"
#include "framework/zok/Error.h"
#include "framework/zok/TextOrEmpty.h"

namespace zok {

namespace {

// Copies `length` bytes starting at `data` into a new vector, so `data` must cover that many
// readable bytes.
std::vector<std::uint8_t> BytesOf(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace

HiwFieldValue::HiwFieldValue(const char* name) : m_name(TextOrEmpty(name)), m_errorCode(1) {}

HiwFieldValue::HiwFieldValue(const char* name, WithError error)
    : m_name(TextOrEmpty(name)), m_errorCode(error.code) {}

HiwFieldValue::HiwFieldValue(WithError error) : m_errorCode(error.code) {}

HiwFieldValue::HiwFieldValue(const char* name, const char* stringValue)
    : m_name(TextOrEmpty(name)), m_valueType(kString), m_strValue(TextOrEmpty(stringValue)) {}

HiwFieldValue::HiwFieldValue(const char* name, std::int32_t intValue)
    : m_name(TextOrEmpty(name)), m_valueType(kInteger), m_intValue(intValue) {}

HiwFieldValue::HiwFieldValue(const char* name, const void* data, std::uint32_t length)
    : m_name(TextOrEmpty(name)), m_valueType(kBinary) {
    // Skipping the copy for length 0 means a null `data` is never read, and m_data stays empty, so
    // BinaryValue gives null and 0.
    if (length > 0) {
        m_data = BytesOf(data, length);
    }
}

HiwFieldValue::HiwFieldValue(const char* name, const HiwNumericValue& value)
    : m_name(TextOrEmpty(name)), m_valueType(value.Type()) {
    // Only types 4 and 5 store bytes: a type 4 value of 42 becomes the 8 bytes of 42 in machine
    // order, which Int64Value reads back as 42. Any other type keeps just the type and no byte
    // data.
    if (value.Type() == kInt64) {
        const std::int64_t number = value.Int64Value();
        m_data = BytesOf(&number, sizeof number);
    } else if (value.Type() == kDouble) {
        const double number = value.DoubleValue();
        m_data = BytesOf(&number, sizeof number);
    }
}

// Takes every field exactly as given, with no check that the value type agrees with the data.
HiwFieldValue::HiwFieldValue(std::string name, std::string stringValue,
                             std::vector<std::uint8_t> data, std::int32_t intValue,
                             std::int32_t valueType, std::int32_t errorCode)
    : m_name(std::move(name)),
      m_errorCode(errorCode),
      m_valueType(valueType),
      m_intValue(intValue),
      m_strValue(std::move(stringValue)),
      m_data(std::move(data)) {}

std::int32_t HiwFieldValue::ValueType(bool exact) const {
    // Example: a double item reports 3 when `exact` is false and 5 when it is true; all other
    // types report unchanged.
    if (!exact && (m_valueType == kInt64 || m_valueType == kDouble)) {
        return kBinary;
    }
    return m_valueType;
}

std::uint32_t HiwFieldValue::StrLength() const {
    return Downcast<unsigned int>(m_strValue.size(), "zok::HiwFieldValue::StrLength");
}

std::uint32_t HiwFieldValue::FieldLength() const {
    return Downcast<unsigned int>(m_name.size(), "zok::HiwFieldValue::FieldLength");
}

std::uint32_t HiwFieldValue::BinaryLength() const {
    return BinaryValue().second;
}

std::pair<const std::uint8_t*, std::uint32_t> HiwFieldValue::BinaryValue() const {
    if (m_data.empty()) {
        return {nullptr, 0};
    }
    // The empty case is handled first, so callers never receive a pointer into an empty vector.
    return {m_data.data(), Downcast<unsigned int>(m_data.size(), "<no info>")};
}

void HiwFieldValue::ReadEight(void* out, const char* typeName) const {
    // The size check runs before the copy, so exactly 8 bytes are read; 4 bytes of binary data
    // throw with "Data size 4".
    if (m_data.size() != 8) {
        Error error("Invalid data size for ");
        error << typeName << ". Data size " << std::to_string(m_data.size()).c_str();
        throw error;
    }
    std::memcpy(out, m_data.data(), 8);
}

std::int64_t HiwFieldValue::Int64Value() const {
    std::int64_t value = 0;
    // Without byte data the result is 0 and nothing throws; this works on any value type,
    // including binary data of exactly 8 bytes.
    if (!m_data.empty()) {
        ReadEight(&value, "integer64");
    }
    return value;
}

double HiwFieldValue::DoubleValue() const {
    double value = 0;
    if (!m_data.empty()) {
        ReadEight(&value, "double");
    }
    return value;
}

void HiwFieldValue::SetStrValue(const char* value) {
    m_strValue = TextOrEmpty(value);
}

}  // namespace zok
