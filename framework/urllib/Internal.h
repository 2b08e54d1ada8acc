#pragma once

// The library's inner operations, shared by its request classes.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "framework/urllib/RequestClass.h"

namespace URLLIB {

// Formats and hands a line to the logger when one is set and the level is at
// least the threshold; does nothing otherwise. Lines are cut at 4,096
// characters.
void urllib_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Enters the request in the table and runs it (waiting or on a thread of its
// own). Deletes it when it cannot be entered or started.
int32_t urllib_dispatch(RequestClass* request, bool wait);

// Constructs a request of class R and dispatches it; kRequestFailed when it
// cannot be made.
template <typename R, typename... Args>
int32_t start_request(bool wait, Args&&... args) {
    R* request;
    try {
        request = new R(std::forward<Args>(args)...);
    } catch (...) {
        return kRequestFailed;
    }
    if (!request->constructed()) {
        delete request;
        return kRequestFailed;
    }
    return urllib_dispatch(request, wait);
}

// Prepares, transfers and finishes a request; report false keeps a failure
// silent (a listing running itself again for its fall-back).
bool urllib_run_request(RequestClass* request, bool report);

// libcurl's callbacks; each gets the request identifier as its user data.
size_t urllib_write_callback(char* data, size_t size, size_t count, void* id);
size_t urllib_read_callback(char* buffer, size_t size, size_t count, void* id);

// The symbolic name of a libcurl result code ("unknown error code" past the
// table).
const char* urllib_result_name(int32_t code);

// The byte count as 8 little-endian bytes.
void encode_byte_count(uint64_t count, char out[8]);

// The URL with the password of its credentials left out.
std::string url_without_password(const std::string& url);

// text with every occurrence of the URL's password (as written in the URL
// and decoded) replaced by "***".
std::string hide_password(const std::string& text, const std::string& url);

// Splits the URL of a file into its directory URL (up to and including the
// last "/" of the path) and the file name after it, as written (escaped).
// False when the URL has no path or its path ends in "/".
bool split_file_url(const std::string& url, std::string* directory_url, std::string* name);

// Decodes %XX escapes; false when decoding fails.
bool url_unescape(const std::string& text, std::string* out);

// True when the name can go into an FTP command: no CR, LF or NUL.
bool safe_ftp_name(const std::string& name);

}  // namespace URLLIB
