#pragma once

#include <string>

// Values that must never be shown: items whose name holds "password",
// "passwd" or "secret" in any case (the FTP passwords among them). Every log
// line and console answer that would show such a value shows kMask instead.
namespace PLUV {

constexpr const char* kSecretMask = "********";

bool is_secret_name(const std::string& name);

// `value`, or kSecretMask when `name` is secret.
std::string shown_value(const std::string& name, const std::string& value);

}  // namespace PLUV
