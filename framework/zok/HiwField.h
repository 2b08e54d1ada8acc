#pragma once

#include <cstdint>
#include <string>

namespace zok {

// The name (path) of one item asked of the parameter service. A plain value.
class HiwField {
public:
    HiwField() = default;
    // A null name is empty.
    explicit HiwField(const char* name);
    explicit HiwField(const std::string& name) : m_name(name) {}

    const char* Name() const { return m_name.c_str(); }

    // The name's length; one of 2^32 or more throws zok::CriticalError.
    std::uint32_t FieldLength() const;

private:
    std::string m_name;
};

}  // namespace zok
