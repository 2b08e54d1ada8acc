#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kpxapi/MsgVer.h"

namespace PLUV {

class HandlerReplyChannel;

// What one record-file upload thread copies when it is made: the target, the
// names in the file and the request it answers. Nothing in it is shared with
// the client except the reply channel.
struct RecordFileJob {
    std::string upload_path;  // remote directory; "" for the login directory
    std::string server_name;  // the client's "server.name"
    std::string handler;      // the handler that sent the request
    std::string host;         // target FTP host
    std::uint16_t port = 21;  // target FTP port
    std::uint32_t request_count = 0;
    bool live = false;  // the handler's recorded mode is LIVE
    std::string service;
    std::shared_ptr<HandlerReplyChannel> replies;
    std::int32_t correlation_id = 0;
    KPXAPI::MsgVer msg_version;
    bool failure = false;  // the request's record list could not be read whole
    std::int32_t job_id = 0;
    bool primary = true;  // this copy goes to the primary host and answers
};

}  // namespace PLUV
