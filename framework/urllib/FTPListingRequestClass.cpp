/*
 * Runs an FTP directory listing and turns the reply into a chain of entries. prepare and finish
 * each take one of two paths, chosen by m_type. On the first pass the reply is read as LIST. When
 * that parse fails, finish switches the type to names-only and reruns the request synchronously,
 * and that run's prepare sets names-only mode. The resulting chain goes to a completion message or
 * to the caller's pointer, or it is freed.
 */
#include "framework/urllib/FTPListingRequestClass.h"

#include "framework/urllib/FtpListing.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/Message.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

FTPListingRequestClass::FTPListingRequestClass(const std::string& url, ListEntry** chain, bool wait,
                                               const SessionId* session)
    : MsgRequestClass(url, session, wait, kTypeListing),
      m_created_session(false),
      m_chain_out(chain) {}

FTPListingRequestClass::~FTPListingRequestClass() {
    if (m_created_session) {
        urllib_close_session(m_session);
    }
}

bool FTPListingRequestClass::prepare() {
    // First pass. A listing given no session gets one of its own, which the destructor closes.
    if (m_type == kTypeListing) {
        if (!MsgRequestClass::prepare()) {
            return false;
        }
        if (!m_has_session) {
            SessionId own = urllib_create_session();
            if (own == nullptr) {
                return false;
            }
            use_session(own);
            m_created_session = true;
        }
        return true;
    }
    // Second pass, reached only through the rerun in finish.
    rewind();
    urllib_log(2, "urllib: failed to parse LIST, trying NLST..");
    return urllib_set_option(m_session, CURLOPT_DIRLISTONLY, 1L);
}

bool FTPListingRequestClass::finish() {
    ListEntry* chain = nullptr;
    int count = 0;
    // The received byte count is the length of the reply read through data().
    const size_t length = static_cast<size_t>(m_byte_count);
    if (m_type == kTypeListing) {
        if (!parse_ftp_list(data(), length, &chain, &count)) {
            // The type changes before the rerun so that prepare and finish take their names-only
            // branches. The rerun's own finish delivers the chain, so this call only passes on its
            // result.
            m_type = kTypeNames;
            bool ok = urllib_run_request(this, false);
            // Later listings on this session want sizes and dates again.
            urllib_set_option(m_session, CURLOPT_DIRLISTONLY, 0L);
            return ok;
        }
    } else {
        // A names-only parse cannot fail; each line becomes one name.
        parse_ftp_nlst(data(), length, &chain, &count);
    }
    deliver(chain);
    return true;
}

void FTPListingRequestClass::deliver(ListEntry* chain) {
    // An asynchronous request always hands its chain to a message. A waiting caller that gave no
    // address gets nothing, so the chain is freed here.
    if (!m_wait) {
        // The message owns the chain from here on; a caller's address is not
        // written from this thread.
        urllib_post_message(Message::listing(m_type, m_id, chain));
    } else if (m_chain_out != nullptr) {
        *m_chain_out = chain;
    } else {
        urllib_free_listing(chain);
    }
}

}  // namespace URLLIB
