/*
 * Text helpers for URLs, built on libcurl's escaping: building a URL from parts, escaping and
 * unescaping, and finding the credentials between "://" and the host's "@" so a password can be
 * stripped or masked. They also split a file URL at its last "/", check FTP names and pack a byte
 * count. userinfo_of and password_of find the credentials by index only, and url_without_password
 * and hide_password cut or mask by those indexes without parsing the rest of the URL. Each
 * libcurl-allocated result is copied into a std::string and released with curl_free.
 */
#include <curl/curl.h>

#include <cstring>
#include <string>

#include "framework/urllib/Internal.h"
#include "framework/urllib/urllib.h"

namespace URLLIB {

namespace {

// The credentials of a URL: [begin, end) of "user:password" before "@".
bool userinfo_of(const std::string& url, size_t* begin, size_t* end) {
    // Without "://" there is no authority part, so no credentials are looked for.
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    size_t start = scheme + 3;
    size_t host_end = url.find('/', start);
    if (host_end == std::string::npos) {
        host_end = url.size();
    }
    size_t at = url.rfind('@', host_end);
    // An "@" found before the "://" belongs to the scheme part, not to credentials.
    if (at == std::string::npos || at < start) {
        return false;
    }
    *begin = start;
    *end = at;
    return true;
}

// The password of a URL's credentials: [colon + 1, end), with the ":" before it.
bool password_of(const std::string& url, size_t* colon, size_t* end) {
    size_t begin;
    if (!userinfo_of(url, &begin, end)) {
        return false;
    }
    *colon = url.find(':', begin);
    return *colon != std::string::npos && *colon < *end;
}

void replace_all(std::string* text, const std::string& what, const char* with) {
    // An empty pattern would match at every position, so nothing is replaced.
    if (what.empty()) {
        return;
    }
    // The search resumes just past the inserted text, so a replacement that contains the pattern
    // is not matched again; replacing "*" with "***" still ends.
    for (size_t pos = text->find(what); pos != std::string::npos;
         pos = text->find(what, pos + std::strlen(with))) {
        text->replace(pos, what.size(), with);
    }
}

}  // namespace

std::string urllib_escape(const std::string& text) {
    char* escaped = curl_escape(text.c_str(), static_cast<int>(text.size()));
    if (escaped == nullptr) {
        return std::string();
    }
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::string urllib_build_url(const std::string& scheme, const std::string& host, const char* path,
                             uint16_t port, const char* user, const char* password) {
    std::string url = scheme + "://";
    if (user != nullptr && password != nullptr) {
        url += urllib_escape(user) + ":" + urllib_escape(password) + "@";
    }
    url += host;
    if (port != 0) {
        url += ":" + std::to_string(port);
    }
    if (path != nullptr) {
        // Each segment is escaped on its own, so the separating "/" stay literal while characters
        // inside a segment are escaped.
        const char* segment = path[0] == '/' ? path + 1 : path;
        for (;;) {
            const char* slash = std::strchr(segment, '/');
            size_t length =
                slash != nullptr ? static_cast<size_t>(slash - segment) : std::strlen(segment);
            url += "/";
            url += urllib_escape(std::string(segment, length));
            if (slash == nullptr) {
                break;
            }
            segment = slash + 1;
        }
    }
    return url;
}

std::string url_without_password(const std::string& url) {
    size_t colon, end;
    if (!password_of(url, &colon, &end)) {
        return url;
    }
    return url.substr(0, colon) + url.substr(end);
}

std::string hide_password(const std::string& text, const std::string& url) {
    size_t colon, end;
    if (!password_of(url, &colon, &end)) {
        return text;
    }
    // The password as written in the URL, still escaped. Both this form and its decoded form are
    // masked, so text quoting either one is covered.
    std::string escaped = url.substr(colon + 1, end - colon - 1);
    std::string decoded;
    std::string result = text;
    replace_all(&result, escaped, "***");
    if (url_unescape(escaped, &decoded)) {
        replace_all(&result, decoded, "***");
    }
    return result;
}

bool split_file_url(const std::string& url, std::string* directory_url, std::string* name) {
    size_t scheme = url.find("://");
    size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path == std::string::npos) {
        return false;
    }
    size_t last = url.rfind('/');
    if (last + 1 >= url.size()) {
        return false;
    }
    *directory_url = url.substr(0, last + 1);
    *name = url.substr(last + 1);
    return true;
}

bool url_unescape(const std::string& text, std::string* out) {
    int length = 0;
    char* decoded =
        curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
    if (decoded == nullptr) {
        return false;
    }
    // The length libcurl returns is used instead of strlen, so bytes decoded from "%00" stay in
    // the result.
    out->assign(decoded, static_cast<size_t>(length));
    curl_free(decoded);
    return true;
}

bool safe_ftp_name(const std::string& name) {
    // The set is built with an explicit length of 3 so that NUL is part of it; a plain literal
    // would end before the NUL.
    return name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void encode_byte_count(uint64_t count, char out[8]) {
    for (int i = 0; i < 8; ++i) {
        // Least significant byte first: 0x0102 gives 02, 01 and six zero bytes.
        out[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    }
}

}  // namespace URLLIB
