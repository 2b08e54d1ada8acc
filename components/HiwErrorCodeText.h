#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace PLUV {

// Names of the parameter service's error codes 0 ("Success") to 30
// ("ZeroLengthString").
class HiwErrorCodeText {
public:
    HiwErrorCodeText();
    // The code's name, or "Unknown error message" outside 0..30.
    std::string get_text(std::int32_t code) const;

private:
    std::map<std::int32_t, std::string> m_names;
};

}  // namespace PLUV
