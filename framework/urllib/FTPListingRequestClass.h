#pragma once

#include "framework/urllib/ListEntry.h"
#include "framework/urllib/MsgRequestClass.h"

namespace URLLIB {

// An FTP directory listing (type 4): LIST, read as a Unix or DOS listing.
// When the reply cannot be read, the request becomes type 5 and runs again
// as a names-only listing (NLST) on the same connection, after which the
// session lists in full again.
class FTPListingRequestClass : public MsgRequestClass {
public:
    // chain: where a waited-for listing stores its entries, or nullptr.
    FTPListingRequestClass(const std::string& url, ListEntry** chain, bool wait,
                           const SessionId* session);
    // Closes the session the request created, if any.
    ~FTPListingRequestClass() override;

    bool prepare() override;
    bool finish() override;

private:
    // Hands the parsed entries to the waiting caller or to a completion message.
    void deliver(ListEntry* chain);

    bool m_created_session;
    ListEntry** m_chain_out;
};

}  // namespace URLLIB
