/*
 * Forwards each public call to the owned ConnectionImpl, which keeps the socket and state;
 * deleting the handle deletes the impl.
 */
#include "kpxapi/tcpmsg/Connection.h"

#include "kpxapi/tcpmsg/ConnectionImpl.h"

namespace TCPMSG {

// Points the impl back at this handle, so code given only the impl can reach the Connection users
// hold.
Connection::Connection(ConnectionImpl* impl) : m_impl(impl) {
    m_impl->set_owner(this);
}

Connection::~Connection() {
    delete m_impl;
}

void Connection::send(const void* data, std::uint32_t length) {
    m_impl->send(data, length);
}

void Connection::close() {
    m_impl->close();
}

std::string Connection::get_address() const {
    return m_impl->address();
}

std::uint16_t Connection::get_port() const {
    return m_impl->port();
}

bool Connection::disconnect_sent() const {
    return m_impl->disconnect_sent();
}

}  // namespace TCPMSG
