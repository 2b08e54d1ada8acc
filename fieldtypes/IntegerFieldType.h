// The shared working of the eight integer field types (Int8FieldType ...
// Uint64FieldType): a native little-endian integer V at the value address,
// written as plain decimal text.
//
// Text is read the C-library way (DecimalText): as a 32-bit number for the
// types up to 32 bits (signed 64-bit for Uint32FieldType), as a 64-bit one
// for the others, and the low bits of the result are stored. Empty text
// stores 0; a non-empty text without a number is refused and changes
// nothing. compare_field orders the values; another type code throws
// "incompatible type comparison". Assignment from a field type of the same
// signedness and no greater width copies the value through get_as_int64 or
// get_as_uint64.

#ifndef FIELDTYPES_INTEGERFIELDTYPE_H
#define FIELDTYPES_INTEGERFIELDTYPE_H

#include <charconv>
#include <cstring>
#include <type_traits>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/DecimalText.h"

namespace QOR_NAMESPACE {

// How an integer type reads its text.
enum class IntegerReader { Int32, Int64, Uint64 };

template <class Derived, typename V, HVNDataType Code, IntegerReader Reader>
class IntegerFieldType : public BaseFieldType {
public:
    using value_type = V;
    static constexpr bool kSigned = std::is_signed_v<V>;

    explicit IntegerFieldType(unsigned char* address = nullptr, HVNDataType type = Code)
        : BaseFieldType(address, type) {}
    IntegerFieldType(const IntegerFieldType& other) = default;
    ~IntegerFieldType() override = default;

    bool xml_to_znqb(const pugi::xml_node* node, uint64_t*) override {
        const char* text = node_text(node);
        V value = 0;
        if (*text != '\0' && !read(text, value)) {
            return false;
        }
        set(value);
        return true;
    }

    uint32_t znqb_to_xml(unsigned char* out, uint32_t size) const override {
        char text[24];
        auto result = std::to_chars(text, text + sizeof text, get());
        return put_text(out, size, text, static_cast<size_t>(result.ptr - text));
    }

    int compare_field(BaseFieldType* other, uint16_t other_type, uint16_t) const override {
        if (other_type != Code) {
            throw "incompatible type comparison";
        }
        if constexpr (kSigned) {
            int64_t a = get_as_int64(), b = other->get_as_int64();
            return a == b ? 0 : (a < b ? -1 : 1);
        } else {
            uint64_t a = get_as_uint64(), b = other->get_as_uint64();
            return a == b ? 0 : (a < b ? -1 : 1);
        }
    }

    uint64_t get_as_uint64() const override { return static_cast<uint64_t>(widened()); }
    int64_t get_as_int64() const override { return static_cast<int64_t>(widened()); }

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

    template <class Src, typename = std::enable_if_t<Src::kSigned == kSigned &&
                                                     sizeof(typename Src::value_type) <= sizeof(V)>>
    Derived& operator=(const Src& src) {
        if constexpr (kSigned) {
            set(static_cast<V>(src.get_as_int64()));
        } else {
            set(static_cast<V>(src.get_as_uint64()));
        }
        return static_cast<Derived&>(*this);
    }

protected:
    IntegerFieldType& operator=(const IntegerFieldType& other) {
        set(other.get());
        return *this;
    }

private:
    // Sign- or zero-extended to 64 bits.
    std::conditional_t<kSigned, int64_t, uint64_t> widened() const { return get(); }

    static bool read(const char* text, V& value) {
        if constexpr (Reader == IntegerReader::Int32) {
            int32_t n = 0;
            bool ok = DecimalText::to_int32(text, n);
            value = static_cast<V>(n);
            return ok;
        } else if constexpr (Reader == IntegerReader::Int64) {
            int64_t n = 0;
            bool ok = DecimalText::to_int64(text, n);
            value = static_cast<V>(n);
            return ok;
        } else {
            uint64_t n = 0;
            bool ok = DecimalText::to_uint64(text, n);
            value = static_cast<V>(n);
            return ok;
        }
    }
};

}  // namespace QOR_NAMESPACE

#endif  // FIELDTYPES_INTEGERFIELDTYPE_H
