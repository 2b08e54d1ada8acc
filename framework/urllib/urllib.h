#pragma once

// The URL and FTP transfer library over libcurl's easy interface.
//
// Every transfer function returns the request identifier (0 to 999, the
// request's slot in the process-wide request table) or kRequestFailed (1000).
// With the wait flag set the transfer runs on the caller's thread and the
// call returns when it is over; otherwise it runs on a thread of its own and
// its result arrives as a Message on the completion queue (urllib_get_message).
// An identifier is free for reuse as soon as its request has completed.
//
// A session argument is the address of a session identifier
// (urllib_create_session) or nullptr: requests on one session share one
// libcurl handle, and so one server connection, one transfer at a time;
// without a session a transfer opens a connection of its own.
//
// After a failure on the calling thread, urllib_last_error and
// urllib_error_text tell what went wrong; each request keeps its own error
// text, so transfers failing on several threads do not mix their texts.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/urllib/FileInfo.h"
#include "framework/urllib/ListEntry.h"
#include "framework/urllib/LoggerClass.h"
#include "framework/urllib/Message.h"
#include "framework/urllib/RequestClass.h"

namespace URLLIB {

// Builds scheme "://" [escaped user ":" escaped password "@" when both are
// given] host [":" port when not 0] and, when a path is given, "/" and the
// escaped segment for every segment of the path between "/" characters (one
// leading "/" dropped): 'a/b' and '/a/b' give '/a/b', 'a/' '/a/', '' '/'.
std::string urllib_build_url(const std::string& scheme, const std::string& host,
                             const char* path = nullptr, uint16_t port = 0,
                             const char* user = nullptr, const char* password = nullptr);

// The whole text URL-escaped, or an empty text when escaping fails.
std::string urllib_escape(const std::string& text);

// A new session (libcurl handle), or nullptr when none can be made.
SessionId urllib_create_session();
// Closes the session, waiting for a transfer running on it to end.
void urllib_close_session(SessionId session);

// Sets one libcurl option on a session. False when the session is unknown or
// libcurl refuses the option (the result code is then the last error).
bool urllib_set_option(SessionId session, CURLoption option, long value);
bool urllib_set_option(SessionId session, CURLoption option, int value);
bool urllib_set_option(SessionId session, CURLoption option, const void* value);

// Downloads into the caller's buffer; a reply longer than the capacity fails
// the request (the buffer then holds the chunks that fitted). The final byte
// count is stored at *byte_count when given.
int32_t urllib_get_to_buffer(const std::string& url, char* buffer, size_t capacity,
                             uint64_t* byte_count, bool wait, SessionId* session);
// Downloads (at most 10 MiB) into a completion message of type 1; never waits.
int32_t urllib_get_to_message(const std::string& url, SessionId* session);
// Downloads into a local file, created readable and writable by its owner
// only, or emptied when it exists.
int32_t urllib_get_to_file(const std::string& url, const std::string& local_path, bool wait,
                           SessionId* session);

// The progress of a running request: true with the total and current byte
// counts of its direction once libcurl has reported them.
bool urllib_get_progress(int32_t id, double* total, double* now);

// Waits without limit for the next completion message.
void urllib_get_message(MessagePtr* message);
// Puts a message on the completion queue (which then owns it), waiting
// while the queue is full.
void urllib_post_message(Message* message);

// Sets the logger (nullptr: none, the start state); the library formats
// nothing while there is none.
void urllib_set_logger(LoggerClass* logger);
// Sets the log threshold (3 at start); returns the previous one.
int urllib_set_log_level(int level);
// A transfer moving less than limit bytes per second for time seconds is
// aborted (1 and 60 at start; 0 becomes 1 for either).
void urllib_set_low_speed(long limit, long time);

// The text of the calling thread's latest failure: libcurl's error text,
// else the name of the last result code.
std::string urllib_error_text();
// The libcurl result code of the calling thread's latest failure (0: none).
int32_t urllib_last_error();

// FTP operations. URLs of files name the file after their last "/"; the
// name is URL-escaped there. Names that reach FTP commands (the file of a
// rename or delete, the new name, a temporary name) must not hold CR, LF or
// NUL: such a request fails without a transfer.

// Lists a directory (URL ending in "/") with LIST, read as a Unix or DOS
// listing, falling back to a names-only listing (NLST) when the reply cannot
// be read. Waited for, the chain is stored at *chain when given (else freed);
// otherwise it travels in the completion message (type 4, or 5 after the
// fall-back).
int32_t urllib_ftp_list(const std::string& url, ListEntry** chain, bool wait, SessionId* session);
// Lists and waits; on success the map is cleared and filled by name.
int32_t urllib_ftp_list_map(const std::string& url, FileMap* map, SessionId* session);
// Lists without waiting; the chain arrives in the completion message.
int32_t urllib_ftp_list_async(const std::string& url, SessionId* session);

// Uploads a buffer to the file of the URL. With a temporary name the data is
// stored under that name in the target directory and then renamed to the
// final name, so the file appears whole or not at all.
int32_t urllib_ftp_put_buffer(const std::string& url, const char* data, size_t size, bool wait,
                              SessionId* session, const char* temporary_name = nullptr);
// Uploads a local file, read unchanged, as urllib_ftp_put_buffer.
int32_t urllib_ftp_put_file(const std::string& url, const std::string& local_path, bool wait,
                            SessionId* session, const char* temporary_name = nullptr);

// Renames the file of the URL to new_name (within its directory). Fails
// without touching the server when the file is not listed; succeeds only
// when the old name is no longer listed afterwards.
int32_t urllib_ftp_rename(const std::string& url, const std::string& new_name, bool wait,
                          SessionId* session);
// Deletes the file of the URL, with the same checks as a rename.
int32_t urllib_ftp_delete(const std::string& url, bool wait, SessionId* session);

// Fills the map from the chain that a listing's completion message carries
// and frees the chain. False when the message carries none.
bool urllib_message_file_map(Message* message, FileMap* map);

}  // namespace URLLIB
