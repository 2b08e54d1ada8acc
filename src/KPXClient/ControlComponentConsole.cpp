// ControlComponent: the control console.
#include <memory>
#include <string>

#include "framework/ArgCommand.h"
#include "framework/Hexdump.h"
#include "framework/TCPConnection.h"
#include "framework/TCPMessage.h"
#include "framework/TCPMessageConsumer.h"
#include "framework/TCPMessageProducer.h"
#include "framework/Timer.h"
#include "src/KPXClient/ConsoleLogCommand.h"
#include "src/KPXClient/ControlComponent.h"

namespace PLUV {

namespace {

// The read buffer size each console connection's message producer is built with.
constexpr std::uint32_t kReadBufferSize = 65536;
constexpr std::uint32_t kWriteLimit = 65566;

}  // namespace

// Sent once on accept, before the first prompt, with CRLF line ends.
std::string ControlComponent::menu_text() {
    return "\r\n\r\n"
           "*********************\r\n"
           "COMMAND   DESCRIPTION\r\n"
           "*********************\r\n"
           "SHUTDOWN          Stop this process \r\n"
           "LM                Display the current log bit mask\r\n"
           "LM 0              Stop Logging\r\n"
           "LM 65             Primary logmask bit for KPXClient\r\n"
           "LM 66             Dump messages received from KPX\r\n"
           "LM 67             Dump messages sent to KPX\r\n"
           "LM 68             Dump messages both received from and sent to KPX\r\n"
           "LM 69             Dump messages received from APIClient\r\n"
           "LM 70             Dump messages sent to APIClient\r\n"
           "LM 71             Dump messages both received from and sent to APIClient\r\n"
           "LM 72             Dump messages both received from and sent to KPX and APIClient\r\n"
           "LM 73             Dump notification cache map size/count on the clean up timer\r\n"
           "LM 74             Dump outstanding jobs count on the m_outstanding_jobs_timer\r\n"
           "LM 75             Dump closing run notification messages received from APIClient\r\n"
           "LM 76             Enable logging on every time update for thread monitoring\r\n"
           "LM xx xx:xx:xx x  Dump according to the LM number, starting from the specified time "
           "for specified seconds\r\n"
           "\r\n";
}

std::string ControlComponent::refusal_text() {
    return "\n\r\n\rSomeone else is connected. Session refused\n\r\n\r";
}

void ControlComponent::process_tcp_accepted(ONX::TCPConnection* listener,
                                            ONX::TCPConnection* connection) {
    // A connection from any other listener is not kept. It is deleted here, and the process goes
    // on.
    if (listener != m_listener) {
        ONX_LOG_CRI(m_log_handle, 11912, this, "Unknown Connection\n");
        if (connection != nullptr) {
            tcp_connection_delete(connection);
        }
        return;
    }
    // Before the configuration is in, an accepted connection is not answered.
    if (m_state < CONFIGURED) {
        return;
    }
    // No enum value is above STOPPING, so this catches only a corrupted state.
    if (m_state > STOPPING) {
        ONX_LOG_CRI(m_log_handle, 11902, this, "Unknown State : " << m_state << "\n");
        return;
    }
    // Only one operator at a time: a second connection gets the refusal text while the first
    // stays.
    if (m_console_connection != nullptr) {
        refuse_client(connection);
    } else {
        accept_client(connection);
    }
}

void ControlComponent::accept_client(ONX::TCPConnection* connection) {
    ONX_LOG_INF(m_log_handle, 11003, this, "Client has connected\n");
    m_console_connection = connection;
    // The producer is given this, so each line it reads comes back through process_tcp_message.
    // The consumer carries replies out.
    m_message_producer = new ONX::TCPMessageProducer(this, connection, kReadBufferSize);
    m_message_consumer = new ONX::TCPMessageConsumer(connection, kWriteLimit);
    restart_inactivity_timer();
    // The prompt is sent only if writing the menu left the connection up.
    if (send_menu()) {
        send_prompt();
    }
}

void ControlComponent::restart_inactivity_timer() {
    // Without an assigned timer, sessions never time out.
    if (m_inactivity_timer == nullptr || !m_inactivity_timer->assigned()) {
        return;
    }
    if (m_inactivity_timer->running()) {
        m_inactivity_timer->stop();
    }
    // A zero timeout leaves the timer stopped, which is how 0 means never. The value is in
    // hundredths, so the default of 200 seconds starts it with 20000.
    if (m_inactivity_timeout > 0) {
        m_inactivity_timer->start(static_cast<std::uint64_t>(m_inactivity_timeout), false);
    }
}

void ControlComponent::refuse_client(ONX::TCPConnection* connection) {
    ONX::TCPConnectionState state = connection->get_state();
    ONX_LOG_WRN(m_log_handle, 11204, this, "Client has connected and is being refused\n");
    // Writing is attempted only on a usable connection. The write updates state, so a write that
    // finds the peer gone skips the disconnect.
    if (state == ONX::CONNECTED || state == ONX::FLOW_CONTROLLED) {
        const std::string text = refusal_text();
        connection->write(text.data(), static_cast<std::uint32_t>(text.size()), &state);
    }
    if (state != ONX::DISCONNECTED) {
        connection->disconnect();
    }
    tcp_connection_delete(connection);
}

void ControlComponent::close_unknown(ONX::TCPConnection* connection, const char* event) {
    // Not ours: logged and closed; the process goes on.
    ONX_LOG_CRI(m_log_handle, 11912, this, "Unknown Connection (" << event << ")\n");
    // The listener is never deleted here, because losing it would close the console for good.
    if (connection != nullptr && connection != m_listener) {
        tcp_connection_delete(connection);
    }
}

void ControlComponent::process_tcp_read(ONX::TCPConnection* connection) {
    if (connection != m_console_connection || m_message_producer == nullptr) {
        close_unknown(connection, "read");
        return;
    }
    ONX::TCPConnectionState state = connection->get_state();
    // Reading may deliver whole lines to process_tcp_message during this call and updates state.
    m_message_producer->read_tcp_connection(&state);
    if (state == ONX::DISCONNECTED) {
        queue_disconnect();
    }
}

void ControlComponent::process_tcp_write(ONX::TCPConnection* connection) {
    if (connection != m_console_connection || m_message_consumer == nullptr) {
        close_unknown(connection, "write");
        return;
    }
    ONX::TCPConnectionState state = connection->get_state();
    m_message_consumer->flush(&state);
    if (state == ONX::DISCONNECTED) {
        queue_disconnect();
    }
}

void ControlComponent::process_tcp_error(ONX::TCPConnection* connection) {
    if (connection == m_console_connection) {
        queue_disconnect();
        return;
    }
    // Errors on the listener are ignored; the listener keeps running.
    if (connection != m_listener) {
        close_unknown(connection, "error");
    }
}

void ControlComponent::queue_disconnect() {
    // Teardown is queued rather than done here, because callers are still inside the producer or
    // consumer that it deletes.
    queue_local_command_head(
        new ONX::NoArgCommand<ControlComponent>(this, &ControlComponent::on_client_disconnected));
}

void ControlComponent::on_client_disconnected() {
    // Several events can queue a disconnect for one session; only the first finds a connection to
    // close.
    if (m_console_connection == nullptr) {
        return;
    }
    ONX_LOG_INF(m_log_handle, 11004, this, "Client has disconnected\n");
    tcp_connection_delete(m_console_connection);
    m_console_connection = nullptr;
    delete m_message_producer;
    m_message_producer = nullptr;
    delete m_message_consumer;
    m_message_consumer = nullptr;
    if (m_inactivity_timer != nullptr && m_inactivity_timer->assigned() &&
        m_inactivity_timer->running()) {
        m_inactivity_timer->stop();
    }
}

void ControlComponent::process_tcp_message(ONX::TCPConnection* connection,
                                           ONX::TCPMessage* message) {
    // Owning the message frees it on every return path.
    std::unique_ptr<ONX::TCPMessage> owned(message);
    if (connection != m_console_connection) {
        ONX_LOG_ERR(m_log_handle, 0, this, "Unknown TCP connection detected.\n");
        close_unknown(connection, "message");
        return;
    }
    restart_inactivity_timer();
    // The line keeps whatever line end the producer delivered.
    const std::string line(reinterpret_cast<const char*>(message->buffer()),
                           message->buffer_size());
    // Matching is by prefix, so "SHUTDOWN\n" and "SH\n" both shut the process down, and "LM 66\n"
    // goes to the log mask command.
    if (line.size() >= 2 && line.compare(0, 2, "SH") == 0) {
        on_shutdown_command();
    } else if (line.size() >= 2 && line.compare(0, 2, "LM") == 0) {
        const std::string reply = ConsoleLogCommand(line).execute(m_log_manager);
        if (!reply.empty()) {
            send_text(reply);
        }
    } else if (line == "RO\n" || line == "SB\n" || line == "EX\n" || line == "LV\n") {
        // Accepted words without effect.
    } else {
        ONX_LOG_ERR(
            m_log_handle, 0, this,
            "Unknown message from client:" << ONX::Hexdump(line.data(), line.size()) << "\n");
    }
}

// Returns false when no operator is connected or the write found the connection gone. In the
// second case the teardown is also queued.
bool ControlComponent::send_text(const std::string& text) {
    if (m_message_consumer == nullptr || m_console_connection == nullptr) {
        return false;
    }
    ONX::TCPConnectionState state = m_console_connection->get_state();
    m_message_consumer->write_tcp_connection(text.data(), static_cast<std::uint32_t>(text.size()),
                                             &state);
    if (state == ONX::DISCONNECTED) {
        queue_disconnect();
        return false;
    }
    return true;
}

bool ControlComponent::send_menu() {
    return send_text(menu_text());
}

// With prompt name "KPX1" this sends "KPX1 CONTROL>", with no line end, so the operator types on
// the same line.
bool ControlComponent::send_prompt() {
    return send_text(m_prompt_name + " CONTROL>");
}

}  // namespace PLUV
