/*
 * Keeps three maps between handler names, connections and protocol versions, updated together
 * under one mutex. add and forget change all three. The find_* readers lock, while the *_of
 * helpers and copy_registrations read without locking; the locked readers also call these helpers.
 */
#include "kpxapi/HandlerRegistry.h"

#include "kpxapi/tcpmsg/Connection.h"

namespace KPXAPI {

void HandlerRegistry::add(const std::string& handler, TCPMSG::Connection* connection,
                          const MsgVer& version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] overwrites an earlier entry for the same name or connection rather than adding a
    // second one.
    m_handler_conn[handler] = connection;
    m_conn_handler[connection] = handler;
    m_conn_msgver[connection] = version;
}

void HandlerRegistry::forget(TCPMSG::Connection* connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_conn_handler.find(connection);
    if (found != m_conn_handler.end()) {
        const auto named = m_handler_conn.find(found->second);
        // The name is erased only while it still points here: if "A" was on c1 and then added on
        // c2, forget(c1) drops c1's entries but keeps "A" on c2.
        if (named != m_handler_conn.end() && named->second == connection) {
            m_handler_conn.erase(named);
        }
        m_conn_handler.erase(found);
    }
    m_conn_msgver.erase(connection);
}

void HandlerRegistry::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler_conn.clear();
    m_conn_handler.clear();
    m_conn_msgver.clear();
}

std::set<std::string> HandlerRegistry::names() const {
    std::set<std::string> names;
    // The set is filled under the lock, so it is a snapshot that later changes do not reach.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_handler_conn) {
        names.insert(entry.first);
    }
    return names;
}

std::size_t HandlerRegistry::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handler_conn.size();
}

bool HandlerRegistry::contains(const std::string& handler) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handler_conn.count(handler) != 0;
}

bool HandlerRegistry::find_version(const std::string& handler, MsgVer& version) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both look-ups happen under one hold of the mutex, so the version belongs to the connection
    // the name had at that moment.
    const MsgVer* found = version_of(connection_of(handler));
    if (found == nullptr) {
        return false;
    }
    version = *found;
    return true;
}

// handler must point to a string; it is written only on success.
bool HandlerRegistry::find_handler(TCPMSG::Connection* connection, std::string* handler) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string* found = handler_of(connection);
    if (found == nullptr) {
        return false;
    }
    *handler = *found;
    return true;
}

HandlerRegistry::Peer HandlerRegistry::find_peer(const std::string& handler) const {
    Peer peer;
    std::lock_guard<std::mutex> lock(m_mutex);
    peer.connection = connection_of(handler);
    if (peer.connection != nullptr) {
        const MsgVer* version = version_of(peer.connection);
        if (version != nullptr) {
            peer.versioned = true;
            peer.version = *version;
        }
        peer.address = peer.connection->get_address();
        peer.port = peer.connection->get_port();
    }
    return peer;
}

TCPMSG::Connection* HandlerRegistry::connection_of(const std::string& handler) const {
    const auto found = m_handler_conn.find(handler);
    return found == m_handler_conn.end() ? nullptr : found->second;
}

const std::string* HandlerRegistry::handler_of(TCPMSG::Connection* connection) const {
    const auto found = m_conn_handler.find(connection);
    // The pointer aims into the map and stays valid only until that connection's entry is erased.
    return found == m_conn_handler.end() ? nullptr : &found->second;
}

const MsgVer* HandlerRegistry::version_of(TCPMSG::Connection* connection) const {
    const auto found = m_conn_msgver.find(connection);
    return found == m_conn_msgver.end() ? nullptr : &found->second;
}

std::size_t HandlerRegistry::copy_registrations(std::vector<Registration>* all) const {
    all->clear();
    std::size_t unversioned = 0;
    // Walks names in map order. With three names, one of them without a version, *all gets two
    // entries and 1 is returned.
    for (const auto& entry : m_handler_conn) {
        const MsgVer* version = version_of(entry.second);
        if (version == nullptr) {
            ++unversioned;
            continue;
        }
        all->push_back(Registration{entry.first, entry.second, *version});
    }
    return unversioned;
}

}  // namespace KPXAPI
