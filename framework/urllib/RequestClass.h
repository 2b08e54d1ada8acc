#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/threadutils/RecursiveMutex.h"

namespace URLLIB {

// What every transfer function returns when its request could not be
// created, entered in the request table or run to success.
const int32_t kRequestFailed = 1000;
// The most requests that run at once.
const int32_t kMaxRequests = 1000;

// Identifies a session: the libcurl handle it holds, an opaque value.
typedef void* SessionId;

// Kinds of requests; each becomes the type of its completion message.
enum : int32_t {
    kTypeFailure = 0,  // failure, and the abstract bases
    kTypeMessage = 1,  // download into a message
    kTypeFile = 2,     // download into a file
    kTypeBuffer = 3,   // download into the caller's buffer
    kTypeListing = 4,  // FTP listing
    kTypeNames = 5,    // FTP listing after the fall-back to a names-only listing
    kTypePutBuffer = 6,
    kTypePutFile = 7,
    kTypeRename = 8,
    kTypeDelete = 9,
};

// One transfer. A request is constructed by a transfer function, entered in
// the request table (its slot is its identifier), prepared, transferred and
// finished, and then deleted. The subclasses give the data's source or
// destination and what happens before and after the transfer.
class RequestClass {
public:
    // session: the address of a session identifier whose transfer this runs
    // on, or nullptr for a fresh connection. The identifier is copied.
    RequestClass(const std::string& url, bool wait, const SessionId* session,
                 int32_t type = kTypeFailure);
    virtual ~RequestClass();
    RequestClass(const RequestClass&) = delete;
    RequestClass& operator=(const RequestClass&) = delete;

    virtual bool is_upload() const { return false; }
    // Takes received bytes; returns how many were taken (fewer aborts the
    // transfer). The base logs "urllib: no write function" and takes none.
    virtual size_t write_data(const char* data, size_t length);
    // Gives bytes to send; 0 ends the upload, CURL_READFUNC_ABORT aborts it.
    // The base logs "urllib: no read function" and gives none.
    virtual size_t read_data(char* buffer, size_t capacity);
    // Runs before the transfer; false fails the request without a transfer.
    virtual bool prepare() { return true; }
    // Runs after a successful transfer; false fails the request. The base
    // posts a completion message with the byte count when nobody waits.
    virtual bool finish();

    // False when the constructor could not set the request up.
    bool constructed() const { return m_constructed; }

    int32_t id() const { return m_id; }
    void set_id(int32_t id) { m_id = id; }
    int32_t type() const { return m_type; }
    bool wait() const { return m_wait; }
    const std::string& url() const { return m_url; }
    bool has_session() const { return m_has_session; }
    SessionId session() const { return m_session; }
    uint64_t byte_count() const { return m_byte_count; }

    // Progress figures of the transfer's direction, under the request's lock.
    void set_progress(double total, double now);
    bool get_progress(double* total, double* now);

    // Set when write_data took fewer bytes than it was given: the data could
    // not all be stored, so the transfer can never count as complete.
    void mark_store_failed() { m_store_failed = true; }
    bool store_failed() const { return m_store_failed; }

    // libcurl's error text of this request's transfer.
    char* error_buffer() { return m_error; }

protected:
    void use_session(SessionId session) {
        m_session = session;
        m_has_session = true;
    }

    threadUtilsNs::RecursiveMutex m_lock;  // guards the progress fields
    bool m_progress_valid;
    double m_progress_total;
    double m_progress_now;
    uint64_t m_byte_count;
    int32_t m_id;
    bool m_has_session;
    SessionId m_session;
    std::string m_url;
    int32_t m_type;
    bool m_wait;
    bool m_constructed;
    bool m_store_failed;
    char m_error[CURL_ERROR_SIZE];
};

}  // namespace URLLIB
