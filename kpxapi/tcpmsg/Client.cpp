/*
 * Forwards each public call to the ClientImpl while holding the implementation's mutex, so threads
 * calling send, disconnect or close are serialised against the run loop; the implementation itself
 * frees that mutex wherever it waits or delivers.
 */
#include "kpxapi/tcpmsg/Client.h"

#include "framework/threadutils/ScopedMutex.h"
#include "kpxapi/tcpmsg/ClientImpl.h"

namespace TCPMSG {

using threadUtilsNs::ScopedMutex;

Client::Client(ClientEvents* events, const std::string& host, std::uint16_t port, int timeout_ms,
               int send_timeout_ms)
    : m_impl(new ClientImpl(this, events, host, port, timeout_ms, send_timeout_ms)) {}

Client::~Client() {
    // The lock dies with the implementation: taken, never given back.
    threadUtilsNs::lock_mutex(m_impl->lock());
    delete m_impl;
}

void Client::run() {
    ScopedMutex guard(m_impl->lock());
    m_impl->run();
}

void Client::send(const void* data, std::uint32_t length) {
    ScopedMutex guard(m_impl->lock());
    m_impl->send(data, length);
}

void Client::disconnect() {
    ScopedMutex guard(m_impl->lock());
    m_impl->disconnect();
}

void Client::close() {
    ScopedMutex guard(m_impl->lock());
    m_impl->close();
}

bool Client::is_closed() {
    ScopedMutex guard(m_impl->lock());
    return m_impl->is_closed();
}

// Lets a caller keep the lock across several calls; the lock is recursive, so the guarded methods
// still work on the same thread meanwhile.
void Client::lock() {
    threadUtilsNs::lock_mutex(m_impl->lock());
}

void Client::unlock() {
    threadUtilsNs::unlock_mutex(m_impl->lock());
}

}  // namespace TCPMSG
