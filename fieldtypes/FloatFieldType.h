// The shared working of Float32FieldType and Float64FieldType: a native IEEE
// value V at the value address, written in fixed point with Decimals
// decimals and no exponent.
//
// Text is read as a double (DecimalText) and, for Float32FieldType, rounded
// to single precision. Empty text stores 0; a non-empty text without a
// number is refused and changes nothing. The whole fixed-point text is
// written when it fits with its NUL, else nothing (0).

#ifndef FIELDTYPES_FLOATFIELDTYPE_H
#define FIELDTYPES_FLOATFIELDTYPE_H

#include <charconv>
#include <cstring>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/DecimalText.h"

namespace QOR_NAMESPACE {

template <class Derived, typename V, HVNDataType Code, int Decimals>
class FloatFieldType : public BaseFieldType {
public:
    using value_type = V;

    explicit FloatFieldType(unsigned char* address = nullptr, HVNDataType type = Code)
        : BaseFieldType(address, type) {}
    FloatFieldType(const FloatFieldType& other) = default;
    ~FloatFieldType() override = default;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t*) override {
        const char* text = node_text(node);
        double value = 0;
        if (*text != '\0' && !DecimalText::to_double(text, value)) {
            return false;
        }
        if constexpr (sizeof(V) == sizeof(float)) {
            set(DecimalText::to_float(value));
        } else {
            set(value);
        }
        return true;
    }

    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override {
        // The largest double has 309 integer digits.
        char text[320 + Decimals];
        auto result = std::to_chars(text, text + sizeof text, static_cast<double>(get()),
                                    std::chars_format::fixed, Decimals);
        if (result.ec != std::errc()) {
            return 0;
        }
        return put_text(out, size, text, static_cast<size_t>(result.ptr - text));
    }

    // 0 when equal, -1 when the other value is greater, else 1 (a NaN on
    // either side gives 1). Another type code throws.
    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override {
        if (other_type != Code) {
            throw "incompatible type comparison";
        }
        V a, b;
        if constexpr (sizeof(V) == sizeof(float)) {
            a = get_as_float();
            b = other->get_as_float();
        } else {
            a = get_as_double();
            b = other->get_as_double();
        }
        if (a == b) {
            return 0;
        }
        return a < b ? -1 : 1;
    }

    float get_as_float() const override {
        return DecimalText::to_float(static_cast<double>(get()));
    }
    double get_as_double() const override { return static_cast<double>(get()); }

    V get() const {
        V value;
        std::memcpy(&value, m_address, sizeof value);
        return value;
    }
    void set(V value) { std::memcpy(m_address, &value, sizeof value); }

    Derived& operator=(V value) {
        set(value);
        return static_cast<Derived&>(*this);
    }

protected:
    FloatFieldType& operator=(const FloatFieldType& other) {
        set(other.get());
        return *this;
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_FLOATFIELDTYPE_H
