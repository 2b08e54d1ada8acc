/*
 * Binds a type code to a request whose body adds one text after the base request's fields; the two
 * aliases below are its instances for IFFM_REQ and OTFC_REQ.
 */
#pragma once

// File-maintenance notices ("IFFM", "OTFC"): one text each, forwarded to the
// upstream web service.

#include <string>

#include "kpxapi/InRequest.h"

namespace KPXAPI {
namespace KPXClientIn {

template <t_msgtype Code>
class NoticeRequest : public Request {
public:
    NoticeRequest(int32_t correlation_id, const std::string& details)
        : Request(correlation_id, Code, false), m_details(details) {}
    NoticeRequest(from_wire_t, const std::string& bytes) : Request(0, 0, true) { read_from(bytes); }

    std::string m_details;

protected:
    void serialise_helper(std::string& bytes, msgpos_t& pos, bool write,
                          const MsgVer& peer_version) override {
        Request::serialise_helper(bytes, pos, write, peer_version);
        // The text is packed last, as a 32-bit length and its bytes, so it follows every base
        // field.
        pack_string(bytes, pos, m_details, write);
    }
};

using IFFMRequest = NoticeRequest<IFFM_REQ>;
using OTFCRequest = NoticeRequest<OTFC_REQ>;

}  // namespace KPXClientIn
}  // namespace KPXAPI
