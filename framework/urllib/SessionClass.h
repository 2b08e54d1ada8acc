#pragma once

#include <curl/curl.h>

#include "framework/threadutils/RecursiveMutex.h"

namespace URLLIB {

// One libcurl easy handle shared by the requests of a session, and the lock
// that a transfer holds for its whole duration, so a session carries one
// transfer at a time.
class SessionClass {
public:
    explicit SessionClass(CURL* handle) : m_handle(handle) {}
    ~SessionClass();
    SessionClass(const SessionClass&) = delete;
    SessionClass& operator=(const SessionClass&) = delete;

    threadUtilsNs::RecursiveMutex* lock() { return &m_lock; }

    // The handle, or nullptr once the session is closed. Read and changed
    // under lock().
    CURL* handle() const { return m_handle; }

    // Cleans the handle up; call under lock().
    void close();

private:
    threadUtilsNs::RecursiveMutex m_lock;
    CURL* m_handle;
};

}  // namespace URLLIB
