#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kpxapi/MsgVer.h"

namespace TCPMSG {
class Connection;
}  // namespace TCPMSG

namespace KPXAPI {

// The API server's registered handlers: each handler's name, connection and
// the protocol version of its registration heartbeat. The three maps always
// hold the same registrations: a name is in m_handler_conn exactly when its
// connection is in m_conn_handler and m_conn_msgver.
//
// Locks. Every change is made with the socket server's lock held by the
// caller (a heartbeat, a connection's end on either thread, the tear-down)
// and takes the registry mutex besides. So either lock is enough to read:
// - the find_* reads and names/size/contains take the registry mutex, and
//   serve any thread that does not hold the server lock: the client's
//   is_handler_connected, for one, never waits for a socket write;
// - the *_of reads and copy_registrations take no mutex, and serve the
//   event and run threads, which hold the server lock anyway.
// The registry mutex is taken after the server lock, never before, and no
// other lock is taken while it is held (find_peer reads only the address a
// connection was made with).
//
// A connection in the maps is alive: it leaves them (forget, from the
// server's disconnect report) before it is deleted.
class HandlerRegistry {
public:
    struct Registration {
        std::string handler;
        TCPMSG::Connection* connection;
        MsgVer version;
    };

    // A handler's registration with its peer's address, read under the
    // registry mutex; connection is null when the name is not registered.
    struct Peer {
        TCPMSG::Connection* connection = nullptr;
        bool versioned = false;
        MsgVer version;
        std::string address;
        std::uint16_t port = 0;
    };

    HandlerRegistry() = default;
    HandlerRegistry(const HandlerRegistry&) = delete;
    HandlerRegistry& operator=(const HandlerRegistry&) = delete;

    // Changes: the caller holds the socket server's lock.
    // Registers the name to the connection with the version. The caller
    // has forgotten any other registration of either, so the maps stay alike.
    void add(const std::string& handler, TCPMSG::Connection* connection, const MsgVer& version);
    // Drops the connection's registration; its name only while the name
    // still leads to it.
    void forget(TCPMSG::Connection* connection);
    void clear();

    // Any thread (registry mutex).
    std::set<std::string> names() const;
    std::size_t size() const;
    bool contains(const std::string& handler) const;
    // False (version untouched) when the name or its version is missing.
    bool find_version(const std::string& handler, MsgVer& version) const;
    bool find_handler(TCPMSG::Connection* connection, std::string* handler) const;
    Peer find_peer(const std::string& handler) const;

    // The socket server's lock held (no mutex). Null when missing.
    TCPMSG::Connection* connection_of(const std::string& handler) const;
    const std::string* handler_of(TCPMSG::Connection* connection) const;
    const MsgVer* version_of(TCPMSG::Connection* connection) const;
    // Copies the registrations, in name order, into *all; returns how many
    // names were left out for want of a version.
    std::size_t copy_registrations(std::vector<Registration>* all) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, TCPMSG::Connection*> m_handler_conn;
    std::map<TCPMSG::Connection*, std::string> m_conn_handler;
    std::map<TCPMSG::Connection*, MsgVer> m_conn_msgver;
};

}  // namespace KPXAPI
