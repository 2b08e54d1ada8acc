// The configuration component's dynamic changes and its operator console:
// connections, supervision and the line protocol.

#include <memory>

#include "components/ConfigItemList.h"
#include "components/Configurable.h"
#include "components/ConfigurationClientConsumer.h"
#include "components/ConfigurationClientGetRequest.h"
#include "components/ConfigurationClientLogonRequest.h"
#include "components/ConfigurationClientProducer.h"
#include "components/ConfigurationClientSetRequest.h"
#include "components/ConfigurationComponent.h"
#include "components/SecretValue.h"
#include "framework/Repository.h"
#include "framework/TCPConnection.h"
#include "framework/TCPMessage.h"
#include "framework/Timer.h"

namespace PLUV {

namespace {

// Reply prefixes of the console protocol: a failed get or set replies with kGetFail or kSetFail
// plus the echoed request, a good one with kSuccess, and each text line built here ends in kEnd
// (CR LF).
const char* const kGetFail = "qdt resp fail rqst get item ";
const char* const kSetFail = "qdt resp fail rqst set item ";
const char* const kSuccess = "qdt resp success item ";
const char* const kEnd = "\r\n";

}  // namespace

// ---- Dynamic configuration.

void ConfigurationComponent::process_register_for_dynamic_config(
    const std::string& component, const std::string& interface, const std::list<std::string>& names,
    const ONX::SmartPointer<ValidationRules>& rules) {
    // Registrations are keyed by component, and emplace leaves an existing entry as it is. So a
    // second registration from the same component changes nothing and is only logged.
    auto inserted =
        m_dynamic_registrations.emplace(component, RegistrationInfo(interface, names, rules));
    if (!inserted.second) {
        ONX_LOG_WRN(m_log, 12204, this,
                    "Ignoring duplicate dynamic config registration for Component: " << component);
        return;
    }
    // Each name starts at revision 0, and emplace keeps the revision of a name that another
    // component already registered. A name's entry in m_dynamic_item_revisions is what lets
    // process_set_dynamic_config_item and the console set command write that item.
    for (const std::string& name : names) {
        m_dynamic_item_revisions.emplace(name, 0);
    }
    ONX_LOG_INF(m_log, 12006, this,
                "Component: " << component << " has registered for dynamic configuration");
}

void ConfigurationComponent::process_deregister_for_dynamic_config(const std::string& component) {
    if (m_dynamic_registrations.erase(component) != 0) {
        ONX_LOG_INF(m_log, 12007, this,
                    "Component: " << component << " has deregistered for dynamic configuration");
    } else {
        ONX_LOG_WRN(m_log, 12205, this, "Cannot deregister unregistered Component: " << component);
    }
}

// Validates and commits a set of item changes as one unit. The changes go into a copy of
// m_config_items, and each registration collects those of its own names. Every registration with
// rules must accept before the copy is swapped in and each affected component is told. If any
// validation fails, it returns false and m_config_items stays as it was.
bool ConfigurationComponent::apply_dynamic_changes(const ItemMap& changes) {
    ItemMap working(m_config_items);
    // The per-call change lists live in the registrations, so they are emptied first; otherwise a
    // previous call's changes would be validated and delivered again.
    for (auto& registration : m_dynamic_registrations) {
        registration.second.changes.clear();
        registration.second.changed_names.clear();
    }
    // Walking the copy rather than changes means a name not already in m_config_items is dropped
    // without notice, and an unchanged value notifies nobody. For example, changes {port: 81} with
    // port at 80 puts port=81 in the copy and into the lists of every registration naming port.
    for (auto& item : working) {
        auto change = changes.find(item.first);
        if (change == changes.end() || change->second == item.second) {
            continue;
        }
        item.second = change->second;
        for (auto& registration : m_dynamic_registrations) {
            RegistrationInfo& info = registration.second;
            for (const std::string& name : info.names) {
                if (name == item.first) {
                    info.changes.add(item.first, item.second);
                    info.changed_names.push_back(item.first);
                    // The break keeps a name that is listed twice in one registration from being
                    // added twice.
                    break;
                }
            }
        }
    }
    // Every registration with rules is asked, even one with no changes, which gets an empty name
    // list. The loop goes on after a failure so each rejecting component is logged, and one
    // rejection rejects the whole set.
    bool accepted = true;
    for (auto& registration : m_dynamic_registrations) {
        RegistrationInfo& info = registration.second;
        if (info.rules.get() != nullptr &&
            !info.rules->validate_dynamic_config(info.changed_names, &info.changes)) {
            ONX_LOG_ERR(m_log, 12514, this,
                        "Validation of dynamic config failed for component " << registration.first);
            accepted = false;
        }
    }
    if (!accepted) {
        return false;
    }
    // This is the commit point: from here the changes are in m_config_items and true is returned,
    // whether or not each component can be reached.
    m_config_items.swap(working);
    for (auto& registration : m_dynamic_registrations) {
        RegistrationInfo& info = registration.second;
        if (info.changed_names.empty()) {
            continue;
        }
        ONX::SmartPointer<ONX::Interface> found;
        // A component whose interface is missing or is not Configurable is logged and skipped; the
        // committed change stays in place.
        ONX::Repository::instance()->get_interface(registration.first, info.interface, found);
        auto* configurable = dynamic_cast<Configurable*>(found.get());
        if (configurable == nullptr) {
            ONX_LOG_ERR(
                m_log, 0, this,
                "Failed to find interface for : " << registration.first << " " << info.interface);
            continue;
        }
        // Each notified component receives its own ConfigItemList, built from the changes
        // collected for it.
        configurable->apply_dynamic_config(
            info.changed_names,
            ONX::SmartPointer<ConfigItemList>(new ConfigItemList(info.changes)));
    }
    return true;
}

void ConfigurationComponent::process_set_dynamic_config_item(const std::string& name,
                                                             const std::string& value) {
    // The value is computed once so every log line below uses the same shown form.
    const std::string shown = shown_value(name, value);
    // In m_zok_mode an item need not already exist; only the revision check below applies.
    if (!m_zok_mode && m_config_items.count(name) == 0) {
        ONX_LOG_WRN(m_log, 12215, this,
                    "Programatic config change failure "
                    ": Item not found "
                        << name);
        return;
    }
    // Only names registered for dynamic configuration have a revision, so any other item is
    // refused here as read-only.
    if (m_dynamic_item_revisions.count(name) == 0) {
        ONX_LOG_WRN(m_log, 12215, this, "Attempt to modify read-only item " << name);
        return;
    }
    // A value the file could not hold back is refused before anyone sees it.
    if ((!m_zok_mode && !ConfigFileImage::is_storable_value(value)) ||
        !apply_dynamic_changes(ItemMap{{name, value}})) {
        ONX_LOG_WRN(m_log, 12215, this,
                    "Component failed to modify config entry " << name << " to " << shown
                                                               << ". Invalid value");
        return;
    }
    // The revision advances only after a successful commit, so a console client still holding the
    // old number is told "revision is stale" by process_client_set_item.
    ++m_dynamic_item_revisions[name];
    // In m_zok_mode the value is handed to update_hiw_item, and the configuration file is neither
    // written nor backed up.
    if (m_zok_mode) {
        update_hiw_item(name, value);
        return;
    }
    // The backup copy is taken only after a successful save.
    if (m_config_file.save("", m_config_items)) {
        ONX_LOG_INF(m_log, 12015, this,
                    "Component modified config entry " << name << " to " << shown);
        m_config_file.copy_to_backup();
    } else {
        ONX_LOG_WRN(m_log, 12215, this,
                    "Component failed to modify config entry " << name << " to " << shown
                                                               << ". File error");
    }
}

// ---- Console connections.

void ConfigurationComponent::process_tcp_accepted(ONX::TCPConnection* listener,
                                                  ONX::TCPConnection* accepted) {
    // An accept reported for any listener other than m_listener deletes the new connection and
    // fails the component.
    if (listener != m_listener) {
        ONX_LOG_ERR(m_log, 12516, this, "Unknown TCP connection detected");
        tcp_connection_delete(accepted);
        fail(false);
        return;
    }
    client_connected(accepted);
}

void ConfigurationComponent::accept_client(ONX::TCPConnection* connection) {
    // When m_clients.add refuses the connection, it is deleted rather than kept.
    if (!m_clients.add(connection)) {
        ONX_LOG_WRN(m_log, 12008, this,
                    "Too many requests connected to Configuration. Refusing connection.");
        tcp_connection_delete(connection);
        return;
    }
    ONX_LOG_INF(m_log, 12008, this, "Client has connected");
    // The idle countdown starts at m_activity_timeout; process_timeout counts it down and
    // process_tcp_read resets it.
    m_clients.set_countdown(m_clients.find(connection), m_activity_timeout);
    change_state(LOADED_CONNECTED);
}

void ConfigurationComponent::process_tcp_read(ONX::TCPConnection* connection) {
    ClientConnection client;
    // A read on a connection that is not in m_clients fails the component with fail(false).
    if (!m_clients.copy(connection, client)) {
        ONX_LOG_ERR(m_log, 12516, this, "Unknown TCP connection detected");
        fail(false);
        return;
    }
    ONX::TCPConnectionState state = ONX::CONNECTED;
    // A line longer than the reader's buffer makes it drop the connection,
    // which ends here like a peer's close.
    client.reader->read_tcp_connection(&state);
    if (state == ONX::DISCONNECTED) {
        connection_lost(connection);
        return;
    }
    // The index is looked up again after the read and skipped if it is gone, so only a connection
    // still in m_clients has its countdown reset. Any data read counts as activity.
    const int index = m_clients.find(connection);
    if (index >= 0) {
        m_clients.set_countdown(index, m_activity_timeout);
    }
}

void ConfigurationComponent::process_tcp_write(ONX::TCPConnection* connection) {
    ClientConnection client;
    // A write event for an unknown connection is ignored, unlike a read event.
    if (!m_clients.copy(connection, client)) {
        return;
    }
    ONX::TCPConnectionState state = ONX::CONNECTED;
    // The writer's flush reports a disconnect through state, and that closes the client like a
    // lost read.
    client.writer->flush(&state);
    if (state == ONX::DISCONNECTED) {
        connection_lost(connection);
    }
}

void ConfigurationComponent::process_timeout(ONX::Timer* timer, std::uint32_t) {
    if (timer != m_timer) {
        ONX_LOG_ERR(m_log, 12515, this, "Unknown Timer Event");
        fail(false);
        return;
    }
    for (int i = m_clients.first(); i != -1; i = m_clients.next(i)) {
        ClientConnection client;
        m_clients.copy(i, client);
        // When count_down reports that the countdown has ended, the client is closed and skipped,
        // with no heartbeat sent.
        if (m_clients.count_down(i)) {
            ONX_LOG_WRN(m_log, 12219, this,
                        "No response to client heartbeat command.  Closing connection.");
            connection_lost(client.connection);
            continue;
        }
        // A heartbeat goes out whenever the countdown left is a multiple of m_heartbeat_period,
        // e.g. at 20 and 10 for a period of 10. A zero period or timeout turns heartbeats off, and
        // the zero tests come first so the % never divides by zero. A failed send closes the
        // client.
        if (m_heartbeat_period != 0 && m_activity_timeout != 0 &&
            m_clients.get_countdown(i) % m_heartbeat_period == 0 &&
            !send_client_heartbeat(client)) {
            connection_lost(client.connection);
        }
    }
}

bool ConfigurationComponent::send_client_heartbeat(const ClientConnection& client) {
    return client.writer->send_heartbeat();
}

// Every way a client goes ends here; the state falls back to LOADED_DISCONNECTED only when no
// client is left and the state was LOADED_CONNECTED.
void ConfigurationComponent::connection_lost(ONX::TCPConnection* connection) {
    close_client_connection(connection, false);
    ONX_LOG_INF(m_log, 12016, this,
                "Connection lost.  Closed request & removed connection successfully.");
    if (m_clients.first() == -1 && m_state == LOADED_CONNECTED) {
        change_state(LOADED_DISCONNECTED);
    }
}

// ---- Console protocol.

void ConfigurationComponent::process_tcp_message(ONX::TCPConnection* connection,
                                                 ONX::TCPMessage* message) {
    // Taking ownership here means the message is deleted on every return path.
    std::unique_ptr<ONX::TCPMessage> owned(message);
    if (m_closing.count(connection) != 0) {
        // Its close is queued: the rest of what it sent is not answered.
        return;
    }
    ClientConnection client;
    if (!m_clients.copy(connection, client)) {
        ONX_LOG_ERR(m_log, 12516, this, "Unknown TCP connection detected");
        fail(true);
        return;
    }
    // The line is the raw message bytes, as many as buffer_size reports.
    const std::string line(reinterpret_cast<const char*>(message->buffer()),
                           message->buffer_size());
    // handle_line passes back whether its reply could be sent, and false closes the connection.
    if (!handle_line(client, line)) {
        close_client_connection(connection, true);
    }
}

bool ConfigurationComponent::handle_line(const ClientConnection& client, const std::string& line) {
    // A line without the "client " prefix gets an error reply but keeps its connection.
    if (line.compare(0, ConfigurationClientProducer::kPrefixLength, "client ") != 0) {
        ONX_LOG_WRN(m_log, 12212, this, "Invalid start to client message");
        return client.writer->send_error("", "message should begin with 'client '");
    }
    const std::string after = line.substr(ConfigurationClientProducer::kPrefixLength);
    int code = 0;
    std::size_t rest_at = 0;
    // parse_command yields the command code and where its arguments begin; an unknown command is
    // echoed back trimmed in the error.
    if (!ConfigurationClientProducer::parse_command(after, code, rest_at)) {
        ONX_LOG_WRN(m_log, 12213, this, "Invalid command received from client");
        return client.writer->send_error(ConfigurationClientRequestBase::trailing_trim(after),
                                         "unknown message type");
    }
    const std::string rest = line.substr(rest_at);
    // A heartbeat needs no reply, since the read that brought it already reset the countdown. Any
    // code not named here dumps the registrations.
    switch (code) {
        case ConfigurationClientProducer::HEARTBEAT:
            return true;
        case ConfigurationClientProducer::LOGON:
            return process_client_logon(client, ConfigurationClientLogonRequest(rest));
        case ConfigurationClientProducer::LOGOFF:
            return process_client_logoff(client);
        case ConfigurationClientProducer::GET_ITEM:
            return process_client_get_item(client, ConfigurationClientGetRequest(rest));
        case ConfigurationClientProducer::SET_ITEM:
            return process_client_set_item(client, ConfigurationClientSetRequest(rest));
        case ConfigurationClientProducer::GET_ALL:
            return process_client_get_all(client);
        default:
            return process_client_dump_registrations(client);
    }
}

// Logon checks only that the user is in m_users. The logged-on name is kept by this client's
// reader and checked by get, set and get-all.
bool ConfigurationComponent::process_client_logon(const ClientConnection& client,
                                                  const ConfigurationClientLogonRequest& request) {
    if (!request.is_valid()) {
        return client.writer->send_logon_failure("", request.reason());
    }
    if (m_users.count(request.user()) == 0) {
        ONX_LOG_WRN(m_log, 12218, this,
                    "Configuration client " << request.user() << " failed to log on.");
        return client.writer->send_logon_failure(request.user(), "unknown username");
    }
    ONX_LOG_INF(m_log, 12013, this, "Configuration client " << request.user() << " logged on.");
    client.reader->set_logged_on(request.user());
    return client.writer->send_logon_success(request.user());
}

// Logoff needs no logon and always clears it.
bool ConfigurationComponent::process_client_logoff(const ClientConnection& client) {
    ONX_LOG_INF(m_log, 12014, this,
                "Configuration client " << client.reader->user_name() << " logged off.");
    client.reader->clear_logon();
    return client.writer->send_logoff_reply();
}

bool ConfigurationComponent::process_client_get_item(const ClientConnection& client,
                                                     const ConfigurationClientGetRequest& request) {
    // The checks run in order (request form, then logon, then item existence), and each failure
    // replies with kGetFail.
    if (!request.is_valid()) {
        return client.writer->send_error(kGetFail, request.reason());
    }
    if (!client.reader->is_logged_on()) {
        return client.writer->send_error(kGetFail + request.text(), "not logged on");
    }
    const std::string& item = request.item();
    auto found = m_config_items.find(item);
    if (found == m_config_items.end()) {
        ONX_LOG_WRN(m_log, 12216, this,
                    "User " << client.reader->user_name() << ": Item not found " << item);
        return client.writer->send_error(kGetFail + item + " ", "item not found");
    }
    std::string value = shown_value(item, found->second);
    // A value starting with '(' is a list and is laid out by format_list_value before it is sent.
    if (!value.empty() && value[0] == '(') {
        std::string laid_out;
        ConfigFileImage::format_list_value(value, laid_out, true);
        value = laid_out;
    }
    auto revision = m_dynamic_item_revisions.find(item);
    // A dynamic item replies with its revision, which a set must quote. For example, revision 3 of
    // port=80 gives "qdt resp success item 3 port 80" plus CR LF; any other item is marked read
    // only and carries no revision.
    if (revision == m_dynamic_item_revisions.end()) {
        return client.writer->send_text(kSuccess + item + " " + value + " (read only)" + kEnd);
    }
    return client.writer->send_text(kSuccess + std::to_string(revision->second) + " " + item + " " +
                                    value + kEnd);
}

bool ConfigurationComponent::process_client_set_item(const ClientConnection& client,
                                                     const ConfigurationClientSetRequest& request) {
    const std::string& item = request.item();
    // The reply echoes the request, its value masked for a secret item.
    std::string echo = request.text();
    // A valid request on a secret item is echoed as its revision, name and kSecretMask. An invalid
    // request whose text passes is_secret_name is echoed as the mask alone.
    if (request.is_valid() && is_secret_name(item)) {
        echo = std::to_string(request.revision()) + " " + item + " " + kSecretMask;
    } else if (!request.is_valid() && is_secret_name(echo)) {
        echo = kSecretMask;
    }
    const std::string fail = kSetFail + echo;
    if (!request.is_valid()) {
        return client.writer->send_error(fail, request.reason());
    }
    if (!client.reader->is_logged_on()) {
        return client.writer->send_error(fail, "not logged on");
    }
    const std::string user = client.reader->user_name();
    // The checks run in order: form, logon, existence, read-only, revision, value. The first
    // failure becomes the reply.
    if (m_config_items.count(item) == 0) {
        ONX_LOG_WRN(m_log, 12215, this, "User " << user << ": Item not found " << item);
        return client.writer->send_error(fail, "item not found");
    }
    auto revision = m_dynamic_item_revisions.find(item);
    if (revision == m_dynamic_item_revisions.end()) {
        return client.writer->send_error(kSuccess + echo, "item is read-only");
    }
    // The client must quote the current revision. With revision 3, a set quoting 3 applies and
    // makes it 4, and another client still quoting 3 is then refused as stale.
    if (revision->second != request.revision()) {
        ONX_LOG_WRN(m_log, 12217, this,
                    "User " << user << "Revision number out of date for " << item);
        return client.writer->send_error(fail, "revision is stale");
    }
    // Unlike the programmatic path, the storable check applies here in every mode.
    if (!ConfigFileImage::is_storable_value(request.value()) ||
        !apply_dynamic_changes(ItemMap{{item, request.value()}})) {
        return client.writer->send_error(fail, "invalid value");
    }
    ++revision->second;
    // The text passed to save names the user and the item changed.
    if (!m_config_file.save(" User " + user + " modified " + item + " ", m_config_items)) {
        return client.writer->send_error(fail, "file error");
    }
    ONX_LOG_INF(m_log, 12015, this,
                "User " << user << " modified config entry " << item << " to "
                        << shown_value(item, request.value()));
    m_config_file.copy_to_backup();
    return client.writer->send_text(kSuccess + echo + kEnd);
}

bool ConfigurationComponent::process_client_get_all(const ClientConnection& client) {
    // Get-all needs a logon and then clears it, so the client must log on again before its next
    // get, set or get-all.
    if (!client.reader->is_logged_on()) {
        return client.writer->send_error("", "not logged on");
    }
    client.reader->clear_logon();
    std::string text = "\r\n\r\n";
    if (m_config_items.empty()) {
        text += "The configuration map is currently empty.\r\n\r\n";
        return client.writer->send_text(text);
    }
    for (const auto& item : m_config_items) {
        // Each item becomes one "name   value" line, and the whole list sits between blank lines.
        text += item.first + "   " + shown_value(item.first, item.second) + kEnd;
    }
    text += "\r\n\r\n";
    return client.writer->send_text(text);
}

// Needs no logon. Each registered component is listed with its dynamic names indented below it and
// a blank line after it.
bool ConfigurationComponent::process_client_dump_registrations(const ClientConnection& client) {
    std::string text = "\r\n\r\n";
    if (m_dynamic_registrations.empty()) {
        text += "The dynamic registration map is currently empty.\r\n\r\n";
        return client.writer->send_text(text);
    }
    for (const auto& registration : m_dynamic_registrations) {
        text += registration.first + kEnd;
        for (const std::string& name : registration.second.names) {
            text += "            " + name + kEnd;
        }
        text += kEnd;
    }
    return client.writer->send_text(text);
}

}  // namespace PLUV
