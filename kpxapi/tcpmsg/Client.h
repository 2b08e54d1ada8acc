#pragma once

#include <cstdint>
#include <string>

namespace TCPMSG {

class ClientEvents;
class ClientImpl;

// One outgoing connection for framed messages. One thread runs the loop
// (run), which connects while closed and otherwise receives; any thread may
// send, disconnect or close. Every operation takes the client's recursive
// lock; the loop frees it while it waits and while it delivers a message.
class Client {
public:
    static constexpr int kDefaultSendTimeoutMs = 30000;

    // Nothing happens until run. timeout_ms is the wait's time-out (-1:
    // none, and on_timeout is never called).
    Client(ClientEvents* events, const std::string& host, std::uint16_t port, int timeout_ms,
           int send_timeout_ms = kDefaultSendTimeoutMs);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects when closed, else receives, until a callback asks to stop.
    // Throws the failures of connecting and of the wait.
    void run();
    void send(const void* data, std::uint32_t length);
    // Sends the disconnect notice. Throws ProtocolException when closed or
    // when the notice was sent already.
    void disconnect();
    void close();
    bool is_closed();
    void lock();
    void unlock();

private:
    ClientImpl* m_impl;
};

}  // namespace TCPMSG
