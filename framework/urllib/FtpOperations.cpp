/*
 * Wraps each FTP operation in a request of its own class, built and dispatched by start_request,
 * which returns the request identifier or kRequestFailed. The wait flag is passed twice:
 * start_request uses it to choose how urllib_dispatch runs the request, and the request keeps it
 * as its own flag. The map helpers copy a listing chain into a FileMap and free the chain right
 * away, so the caller never owns it.
 */
#include "framework/urllib/FTPDeleteRequestClass.h"
#include "framework/urllib/FTPListingRequestClass.h"
#include "framework/urllib/FTPPutBuffRequestClass.h"
#include "framework/urllib/FTPPutFileRequestClass.h"
#include "framework/urllib/FTPRenameRequestClass.h"
#include "framework/urllib/FtpListing.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

int32_t urllib_ftp_list(const std::string& url, ListEntry** chain, bool wait, SessionId* session) {
    // The first wait picks the dispatch mode; the second goes into the request, where the base
    // finish posts a completion message only when it is false.
    return start_request<FTPListingRequestClass>(wait, url, chain, wait, session);
}

int32_t urllib_ftp_list_map(const std::string& url, FileMap* map, SessionId* session) {
    ListEntry* chain = nullptr;
    // The listing runs before this returns; on kRequestFailed the map is left as it was.
    int32_t id = urllib_ftp_list(url, &chain, true, session);
    if (id != kRequestFailed) {
        urllib_fill_file_map(map, chain);
        urllib_free_listing(chain);
    }
    return id;
}

int32_t urllib_ftp_list_async(const std::string& url, SessionId* session) {
    // With no chain and no waiting, the listing is left for a completion message.
    return urllib_ftp_list(url, nullptr, false, session);
}

int32_t urllib_ftp_put_buffer(const std::string& url, const char* data, size_t size, bool wait,
                              SessionId* session, const char* temporary_name) {
    return start_request<FTPPutBuffRequestClass>(wait, url, data, size, wait, session,
                                                 temporary_name);
}

int32_t urllib_ftp_put_file(const std::string& url, const std::string& local_path, bool wait,
                            SessionId* session, const char* temporary_name) {
    return start_request<FTPPutFileRequestClass>(wait, url, local_path, wait, session,
                                                 temporary_name);
}

int32_t urllib_ftp_rename(const std::string& url, const std::string& new_name, bool wait,
                          SessionId* session) {
    return start_request<FTPRenameRequestClass>(wait, url, new_name, wait, session);
}

int32_t urllib_ftp_delete(const std::string& url, bool wait, SessionId* session) {
    return start_request<FTPDeleteRequestClass>(wait, url, wait, session);
}

bool urllib_message_file_map(Message* message, FileMap* map) {
    // Only listing messages (types 4 and 5) carry a chain; any other message returns false and
    // leaves the map untouched.
    if (message == nullptr || (message->type != kTypeListing && message->type != kTypeNames)) {
        return false;
    }
    // take_listing moves the chain out of the message, so the message's destructor does not free
    // it a second time.
    ListEntry* chain = message->take_listing();
    urllib_fill_file_map(map, chain);
    urllib_free_listing(chain);
    return true;
}

}  // namespace URLLIB
