#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/urllib/FileInfo.h"
#include "framework/urllib/ListEntry.h"
#include "framework/urllib/RequestClass.h"

namespace URLLIB {

// One FTP server's address, credentials, port and current directory, with
// every transfer run on one session (one connection), one after another.
// Each transfer builds the URL "ftp://" user ":" password "@" host ":" port,
// the current directory, "/" and the file name, each escaped.
//
// An object and its session belong to one thread at a time. Requests that
// are not waited for must have completed before the object goes.
class FtpSessionClass {
public:
    FtpSessionClass(const std::string& host, const std::string& user, const std::string& password,
                    int32_t port);
    ~FtpSessionClass();
    FtpSessionClass(const FtpSessionClass&) = delete;
    FtpSessionClass& operator=(const FtpSessionClass&) = delete;

    // Appends the whole text as one directory (an empty text changes
    // nothing); a text holding "/" stays one segment.
    void change_directory(const std::string& directory);
    // Starts from the root and changes into each segment of the path between
    // "/" characters.
    void set_directory(const std::string& path);
    // Drops the last directory.
    void directory_up();
    void root_directory();
    const std::string& current_directory() const { return m_directory; }

    bool set_option(CURLoption option, long value);
    bool set_option(CURLoption option, int value) {
        return set_option(option, static_cast<long>(value));
    }
    bool set_option(CURLoption option, const void* value);

    // The transfers; each returns the request identifier or kRequestFailed.
    int32_t get_file(const std::string& name, const std::string& local_path, bool wait);
    int32_t get_buffer(const std::string& name, char* buffer, size_t capacity, uint64_t* byte_count,
                       bool wait);
    int32_t get_message(const std::string& name);
    int32_t put_buffer(const std::string& name, const char* data, size_t size, bool wait,
                       const char* temporary_name = nullptr);
    int32_t put_file(const std::string& name, const std::string& local_path, bool wait,
                     const char* temporary_name = nullptr);
    int32_t rename(const std::string& name, const std::string& new_name, bool wait);
    int32_t delete_file(const std::string& name, bool wait);
    int32_t list(ListEntry** chain, bool wait);
    int32_t list_async();
    // Lists the current directory into the map, waiting; a failed listing
    // leaves the map untouched.
    int32_t list_directory(FileMap* map);

    // The URL of a file of the current directory ("" for the directory).
    const std::string& make_url(const std::string& name);

private:
    std::string m_host;
    std::string m_user;      // escaped
    std::string m_password;  // escaped
    std::string m_directory;
    std::string m_url;
    int32_t m_port;
    SessionId m_session;
};

}  // namespace URLLIB
