/*
 * Forwards the public API server to an implementation object that it creates, starts and owns.
 * Construction builds the implementation and starts its event thread at once. Each later call
 * passes straight through, so queuing, refusals and threading follow the implementation's rules.
 * Destruction deletes the implementation, whose destructor queues the die request and waits for
 * the event thread.
 */
#include "kpxapi/KPXAPIServer.h"

#include "kpxapi/KPXAPIServerImpl.h"

namespace KPXAPI {

// Delegates to the full constructor with default Settings: a 30000 ms send timeout and an empty
// allowed-peer list, which lets any peer connect.
KPXAPIServer::KPXAPIServer(ServerCallBack* callback, std::uint16_t port, int listen_retry_max,
                           int listen_retry_sleep_ms, const std::string& interface)
    : KPXAPIServer(callback, port, listen_retry_max, listen_retry_sleep_ms, interface, Settings()) {
}

KPXAPIServer::KPXAPIServer(ServerCallBack* callback, std::uint16_t port, int listen_retry_max,
                           int listen_retry_sleep_ms, const std::string& interface,
                           const Settings& settings)
    : m_impl(new KPXAPIServerImpl(callback, port, listen_retry_max, listen_retry_sleep_ms,
                                  interface, settings)) {
    // The event thread is waiting for requests by the time construction returns; nothing listens
    // until listen() queues its request.
    m_impl->start();
}

KPXAPIServer::~KPXAPIServer() {
    // Blocks while the implementation queues the die request and waits up to its limit for the
    // event thread to finish the tear-down.
    delete m_impl;
}

bool KPXAPIServer::listen() {
    return m_impl->listen();
}

bool KPXAPIServer::stop_listen() {
    return m_impl->stop_listen();
}

bool KPXAPIServer::disconnect(const std::string& handler) {
    return m_impl->disconnect(handler);
}

bool KPXAPIServer::disconnect_all() {
    return m_impl->disconnect_all();
}

bool KPXAPIServer::send_message(const std::string& handler,
                                std::shared_ptr<KPXClientOut::Message> message) {
    return m_impl->send_message(handler, std::move(message));
}

bool KPXAPIServer::send_message_all(std::shared_ptr<KPXClientOut::Message> message) {
    return m_impl->send_message_all(std::move(message));
}

void KPXAPIServer::defer_send_wakeups() {
    m_impl->defer_send_wakeups();
}

void KPXAPIServer::release_send_wakeups() {
    m_impl->release_send_wakeups();
}

std::set<std::string> KPXAPIServer::get_handlers() {
    return m_impl->get_handlers();
}

std::size_t KPXAPIServer::handler_count() {
    return m_impl->handler_count();
}

bool KPXAPIServer::is_handler_connected(const std::string& handler) {
    return m_impl->is_handler_connected(handler);
}

bool KPXAPIServer::is_listening() {
    return m_impl->is_listening();
}

bool KPXAPIServer::get_handler_version(const std::string& handler, MsgVer& version) {
    return m_impl->get_handler_version(handler, version);
}

std::uint16_t KPXAPIServer::get_port() {
    return m_impl->get_port();
}

}  // namespace KPXAPI
