/*
 * Decides by a case-insensitive substring test whether an item name is secret, and masks the value
 * when it is.
 */
#include "components/SecretValue.h"

#include <cctype>

namespace PLUV {

bool is_secret_name(const std::string& name) {
    std::string lower(name);
    for (char& c : lower) {
        // Casting to unsigned char first avoids passing a negative char to std::tolower.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("password") != std::string::npos ||
           lower.find("passwd") != std::string::npos || lower.find("secret") != std::string::npos;
}

std::string shown_value(const std::string& name, const std::string& value) {
    return is_secret_name(name) ? std::string(kSecretMask) : value;
}

}  // namespace PLUV
