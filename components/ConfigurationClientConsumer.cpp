/*
 * Formats the console's reply lines and writes each one through the queued TCP writer. send_text
 * is the only path, and it turns an overflow exception or a DISCONNECTED state into false, so the
 * caller can drop just this client.
 */
#include "components/ConfigurationClientConsumer.h"

#include "framework/TCPConnection.h"

namespace PLUV {

ConfigurationClientConsumer::ConfigurationClientConsumer(ONX::TCPConnection* connection,
                                                         std::uint32_t byte_limit)
    : ONX::TCPMessageConsumer(connection, byte_limit) {}

ConfigurationClientConsumer::~ConfigurationClientConsumer() = default;

bool ConfigurationClientConsumer::send_text(const std::string& text) {
    // Starts as CONNECTED so that the send fails only when the write reports DISCONNECTED.
    ONX::TCPConnectionState state = ONX::CONNECTED;
    try {
        write_tcp_connection(text.data(), static_cast<std::uint32_t>(text.size()), &state);
    } catch (const ONX::TCPMessageConsumerOverflowException&) {
        // A client that does not read its replies: only this one is dropped.
        return false;
    }
    return state != ONX::DISCONNECTED;
}

bool ConfigurationClientConsumer::send_heartbeat() {
    return send_text("qdt heartbeat\r\n");
}

bool ConfigurationClientConsumer::send_error(const std::string& prefix, const std::string& reason) {
    // Prefix "qdt" and reason "bad" give "qdt (bad)\r\n"; an empty prefix gives "(bad)\r\n" with
    // no leading blank.
    return send_text(prefix + (prefix.empty() ? "" : " ") + "(" + reason + ")\r\n");
}

bool ConfigurationClientConsumer::send_logon_success(const std::string& user) {
    return send_text("qdt logon_resp success " + user + "\r\n");
}

bool ConfigurationClientConsumer::send_logon_failure(const std::string& user,
                                                     const std::string& reason) {
    return send_text("qdt logon_resp fail logon " + user + " (" + reason + ")\r\n");
}

bool ConfigurationClientConsumer::send_logoff_reply() {
    return send_text("qdt logoff_reply success\r\n");
}

}  // namespace PLUV
