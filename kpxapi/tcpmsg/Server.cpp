/*
 * Wraps each public server call in the ServerImpl's recursive lock, so calls from any thread are
 * serialized with the loop in run(), which frees that lock only while it waits and delivers.
 * lock() and unlock() expose the same mutex so a caller can group several calls or use a
 * Connection directly.
 */
#include "kpxapi/tcpmsg/Server.h"

#include "framework/threadutils/ScopedMutex.h"
#include "kpxapi/tcpmsg/ServerImpl.h"

namespace TCPMSG {

using threadUtilsNs::ScopedMutex;

Server::Server(ServerEvents* events, std::uint16_t port, const std::string& interface,
               int timeout_ms, int send_timeout_ms)
    : m_impl(new ServerImpl(this, events, port, interface, timeout_ms, send_timeout_ms)) {}

Server::~Server() {
    // The lock dies with the implementation: taken, never given back.
    threadUtilsNs::lock_mutex(m_impl->lock());
    // Holding the lock while deleting keeps other threads out while connections are torn down.
    delete m_impl;
}

void Server::listen() {
    ScopedMutex guard(m_impl->lock());
    m_impl->listen();
}

void Server::stop_listen() {
    ScopedMutex guard(m_impl->lock());
    m_impl->stop_listen();
}

bool Server::is_listening() {
    ScopedMutex guard(m_impl->lock());
    return m_impl->is_listening();
}

std::uint16_t Server::get_port() {
    ScopedMutex guard(m_impl->lock());
    return m_impl->port();
}

std::string Server::get_interface() {
    ScopedMutex guard(m_impl->lock());
    return m_impl->interface();
}

void Server::run() {
    // The guard spans the whole loop; other threads get in only where ServerImpl frees the lock.
    ScopedMutex guard(m_impl->lock());
    m_impl->run();
}

void Server::disconnect(Connection* connection) {
    ScopedMutex guard(m_impl->lock());
    m_impl->disconnect(connection);
}

void Server::disconnect_all() {
    ScopedMutex guard(m_impl->lock());
    m_impl->disconnect_all();
}

void Server::close(Connection* connection) {
    ScopedMutex guard(m_impl->lock());
    m_impl->close(connection);
}

void Server::send(Connection* connection, const void* data, std::uint32_t length) {
    ScopedMutex guard(m_impl->lock());
    m_impl->send(connection, data, length);
}

void Server::send_frames(Connection* connection, const void* frames, std::size_t length) {
    ScopedMutex guard(m_impl->lock());
    m_impl->send_frames(connection, frames, length);
}

// Returned by value, so the set is a snapshot; its connections may be removed by the loop once the
// lock is released.
std::set<Connection*> Server::get_connections() {
    ScopedMutex guard(m_impl->lock());
    return m_impl->connections();
}

// Not scoped: each lock() needs a matching unlock() on the same thread; the mutex is recursive, so
// guarded calls made meanwhile still work.
void Server::lock() {
    threadUtilsNs::lock_mutex(m_impl->lock());
}

void Server::unlock() {
    threadUtilsNs::unlock_mutex(m_impl->lock());
}

}  // namespace TCPMSG
