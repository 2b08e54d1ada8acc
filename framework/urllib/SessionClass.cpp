/*
 * Frees the session's libcurl handle once, whether through close() or destruction.
 */
#include "framework/urllib/SessionClass.h"

namespace URLLIB {

SessionClass::~SessionClass() {
    close();
}

void SessionClass::close() {
    if (m_handle != nullptr) {
        // Setting m_handle to nullptr afterwards makes a second close(), and the one the
        // destructor makes, do nothing, and tells with_session that the session is closed.
        curl_easy_cleanup(m_handle);
        m_handle = nullptr;
    }
}

}  // namespace URLLIB
