#pragma once

#include <cstdint>
#include <string>

#include "framework/threadutils/RecursiveMutex.h"
#include "kpxapi/tcpmsg/Connection.h"

namespace TCPMSG {

class Client;
class ClientEvents;

// The working part of Client; every call is made under lock.
class ClientImpl {
public:
    ClientImpl(Client* owner, ClientEvents* events, const std::string& host, std::uint16_t port,
               int timeout_ms, int send_timeout_ms);
    ~ClientImpl();
    ClientImpl(const ClientImpl&) = delete;
    ClientImpl& operator=(const ClientImpl&) = delete;

    void run();
    // Returns on_connect's stop request.
    bool connect();
    // One pass: buffered frames, a wait, one receive. False on a time-out or
    // when the connection ended by an error.
    bool receive();
    void send(const void* data, std::uint32_t length);
    void disconnect();
    void close();
    bool is_closed() const;

    threadUtilsNs::RecursiveMutex* lock() const { return m_lock; }

private:
    bool drain();
    bool dispatch(const std::string& message);
    bool end(const std::string& reason);

    threadUtilsNs::RecursiveMutex* m_lock;
    Connection m_connection;
    ClientEvents* m_events;
    Client* m_owner;
    int m_timeout_ms;
    bool m_timed_out = false;  // the last pass's wait ran out
};

}  // namespace TCPMSG
