/*
 * Keeps an FTP server's user and password escaped once at construction, plus a current directory
 * made of escaped segments, each with a leading "/". Each operation turns a file name into a URL
 * with make_url and passes it to a free transfer function with the address of m_session. All
 * transfers therefore run on the one session created in the constructor and closed in the
 * destructor. m_url is overwritten by every make_url, so a reference it returned changes with the
 * next call.
 */
#include "framework/urllib/FtpSessionClass.h"

#include "framework/urllib/FtpListing.h"
#include "framework/urllib/Internal.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

FtpSessionClass::FtpSessionClass(const std::string& host, const std::string& user,
                                 const std::string& password, int32_t port)
    : m_host(host),
      m_user(urllib_escape(user)),
      m_password(urllib_escape(password)),
      m_port(port),
      m_session(urllib_create_session()) {
    urllib_log(2, "urllib: created FtpSessionClass to %s", m_host.c_str());
}

FtpSessionClass::~FtpSessionClass() {
    urllib_log(2, "urllib: destroyed FtpSessionClass to %s", m_host.c_str());
    urllib_close_session(m_session);
}

void FtpSessionClass::change_directory(const std::string& directory) {
    if (!directory.empty()) {
        // Example: "pub" and then "docs" give "/pub/docs". The root stays "", so make_url's "/" +
        // name gives "/file" there.
        m_directory += "/" + urllib_escape(directory);
    }
}

void FtpSessionClass::set_directory(const std::string& path) {
    m_directory.clear();
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        // When slash is npos, the length npos takes the rest of the path. Example: "/pub//docs/"
        // yields the segments "", "pub", "", "docs" and ""; change_directory skips the empty ones,
        // so the result is "/pub/docs".
        change_directory(path.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
}

void FtpSessionClass::directory_up() {
    size_t slash = m_directory.rfind('/');
    // "/pub/docs" becomes "/pub", then "" (rfind finds 0). At the root there is no "/", so the
    // directory stays "".
    m_directory.resize(slash == std::string::npos ? 0 : slash);
}

void FtpSessionClass::root_directory() {
    m_directory.clear();
}

bool FtpSessionClass::set_option(CURLoption option, long value) {
    return urllib_set_option(m_session, option, value);
}

bool FtpSessionClass::set_option(CURLoption option, const void* value) {
    return urllib_set_option(m_session, option, value);
}

const std::string& FtpSessionClass::make_url(const std::string& name) {
    m_url = "ftp://" + m_user + ":" + m_password + "@" + m_host + ":" + std::to_string(m_port) +
            m_directory + "/" + urllib_escape(name);
    return m_url;
}

int32_t FtpSessionClass::get_file(const std::string& name, const std::string& local_path,
                                  bool wait) {
    // The request copies the session identifier it is given, so every transfer shares this
    // object's connection.
    return urllib_get_to_file(make_url(name), local_path, wait, &m_session);
}

int32_t FtpSessionClass::get_buffer(const std::string& name, char* buffer, size_t capacity,
                                    uint64_t* byte_count, bool wait) {
    return urllib_get_to_buffer(make_url(name), buffer, capacity, byte_count, wait, &m_session);
}

int32_t FtpSessionClass::get_message(const std::string& name) {
    return urllib_get_to_message(make_url(name), &m_session);
}

int32_t FtpSessionClass::put_buffer(const std::string& name, const char* data, size_t size,
                                    bool wait, const char* temporary_name) {
    return urllib_ftp_put_buffer(make_url(name), data, size, wait, &m_session, temporary_name);
}

int32_t FtpSessionClass::put_file(const std::string& name, const std::string& local_path, bool wait,
                                  const char* temporary_name) {
    return urllib_ftp_put_file(make_url(name), local_path, wait, &m_session, temporary_name);
}

int32_t FtpSessionClass::rename(const std::string& name, const std::string& new_name, bool wait) {
    return urllib_ftp_rename(make_url(name), new_name, wait, &m_session);
}

int32_t FtpSessionClass::delete_file(const std::string& name, bool wait) {
    return urllib_ftp_delete(make_url(name), wait, &m_session);
}

int32_t FtpSessionClass::list(ListEntry** chain, bool wait) {
    // An empty name gives a URL that ends in "/", which names the current directory itself.
    return urllib_ftp_list(make_url(""), chain, wait, &m_session);
}

int32_t FtpSessionClass::list_async() {
    // No chain and no waiting, so the result comes only as a completion message.
    return list(nullptr, false);
}

int32_t FtpSessionClass::list_directory(FileMap* map) {
    ListEntry* chain = nullptr;
    int32_t id = list(&chain, true);
    // The chain is freed here once it has been copied into the map, so nothing of the listing
    // outlives the call.
    if (id != kRequestFailed) {
        urllib_fill_file_map(map, chain);
        urllib_free_listing(chain);
    }
    return id;
}

}  // namespace URLLIB
