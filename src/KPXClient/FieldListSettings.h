#pragma once

#include <cstdint>
#include <string>

namespace PLUV {

// The client configuration values the field-list checker uses, copied by
// the client when it applies its configuration.
struct FieldListSettings {
    std::string znqb_field_list_source;     // remote path of the main list
    std::string private_field_list_source;  // remote path of the private list
    std::string znqb_field_list;            // local path of the main list
    std::string private_field_list;         // local path of the private list
    std::string pr_host;                    // "ws.pr_ip": the FTP host
    std::string dr_host;                    // "ws.dr_ip" (carried, never used)
    std::uint16_t ftp_port = 21;            // the FTP host's port
    // The anonymous login's password: a secret setting with no built-in
    // value; never logged or shown.
    std::string ftp_password;

    // The check runs only when both sources are set.
    bool enabled() const {
        return !znqb_field_list_source.empty() && !private_field_list_source.empty();
    }
};

}  // namespace PLUV
