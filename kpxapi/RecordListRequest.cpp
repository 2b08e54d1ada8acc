/*
 * Packs the lists of the list-carrying requests, each under a guard that turns a std::exception
 * into m_failure instead of ending the whole message.
 */
#include "kpxapi/RecordListRequest.h"

#include <exception>

namespace KPXAPI {
namespace KPXClientIn {

namespace {

// Runs pack and reports whether it finished. Only std::exception and its subclasses are caught;
// anything else propagates.
template <typename Pack>
bool guarded(Pack&& pack) {
    try {
        pack();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void RecordListRequest::pack_pairs(std::string& bytes, msgpos_t& pos,
                                   std::vector<PUXDomainPair>& list, bool write) {
    if (!guarded([&] {
            pack_list<uint64_t>(bytes, pos, list, write, PUXDomainPair::kMinWireSize,
                                pack_pux_domain_pair);
        })) {
        // m_failure is only ever set here and never cleared, so one bad list marks the whole
        // request.
        m_failure = true;
    }
}

void RecordListRequest::pack_dated(std::string& bytes, msgpos_t& pos,
                                   std::vector<PUXDomainLastUpdateDate>& list, bool write,
                                   const MsgVer& version) {
    if (!guarded([&] {
            pack_list<uint64_t>(
                bytes, pos, list, write, PUXDomainPair::kMinWireSize,
                [&version](std::string& b, msgpos_t& p, PUXDomainLastUpdateDate& r, bool w) {
                    pack_pux_domain_last_update_date(b, p, r, w, version);
                });
        })) {
        m_failure = true;
    }
}

}  // namespace KPXClientIn
}  // namespace KPXAPI
