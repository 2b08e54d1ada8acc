#pragma once

#include <cstdint>
#include <string>

namespace PLUV {

// The client configuration values the record-file uploads use, copied by
// the client when it applies its configuration.
struct RecordUploadSettings {
    std::string server_name;                   // "server.name"
    std::string pr_host;                       // "ws.pr_ip"
    std::string dr_host;                       // "ws.dr_ip"; "" or "0.0.0.0": none
    std::uint16_t ftp_port = 21;               // the upstream hosts' FTP port
    std::string surplus_records_upload;        // remote directory of surplus files
    std::string recon_results_records_upload;  // remote directory of recon files

    bool has_dr_host() const { return !dr_host.empty() && dr_host != "0.0.0.0"; }
};

}  // namespace PLUV
