#include "src/KPXClient/GenericSOAPMessage.h"

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/SOAPFault.h"

namespace PLUV {

namespace {

void put(std::ostringstream& out, std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

GenericSOAPMessage::GenericSOAPMessage(const std::string& log_name, ClientCore& client,
                                       ServiceHandler* handler)
    : KPXClientJob(log_name, client, handler) {}

GenericSOAPMessage::~GenericSOAPMessage() = default;

bool GenericSOAPMessage::validate(std::string& reason) {
    if (!m_hostname.empty() && m_hostname != m_client.get_server_name()) {
        reason = "KPXClient hostname set but incorrect";
        return false;
    }
    return true;
}

void GenericSOAPMessage::write_soap_envelope_head() {
    put(m_reply, kSoapEnvelopeStart);
    put(m_reply, "<soap:Header>");
    if (!m_id.empty()) {
        put(m_reply, "<id>");
        put(m_reply, m_id);
        put(m_reply, "</id>");
    }
    put(m_reply, "<hostname>");
    put(m_reply, m_client.get_server_name());
    put(m_reply, "</hostname><handler>");
    put(m_reply, m_handler);
    put(m_reply, "</handler><version>1</version></soap:Header><soap:Body>");
}

void GenericSOAPMessage::write_soap_envelope_tail() {
    put(m_reply, "</soap:Body></soap:Envelope>");
}

void GenericSOAPMessage::write_indent(unsigned level) {
    static constexpr std::string_view kBlanks =
        "                                                                ";
    if (m_strip_whitespace) {
        return;
    }
    std::size_t n = static_cast<std::size_t>(level) * 3;
    while (n > 0) {
        const std::size_t part = n < kBlanks.size() ? n : kBlanks.size();
        put(m_reply, kBlanks.substr(0, part));
        n -= part;
    }
}

void GenericSOAPMessage::write_text(std::string_view text, bool line_feed) {
    put(m_reply, text);
    if (line_feed && !m_strip_whitespace) {
        m_reply.put('\n');
    }
}

void GenericSOAPMessage::write_element(std::string_view name, std::string_view text,
                                       std::string_view attributes, bool line_feed) {
    m_reply.put('<');
    put(m_reply, name);
    if (!attributes.empty()) {
        m_reply.put(' ');
        put(m_reply, attributes);
    }
    m_reply.put('>');
    put(m_reply, text);
    put(m_reply, "</");
    put(m_reply, name);
    m_reply.put('>');
    if (line_feed) {
        m_reply.put('\n');
    }
}

void GenericSOAPMessage::write_empty_element(std::string_view name, std::string_view attributes,
                                             bool) {
    m_reply.put('<');
    put(m_reply, name);
    if (!attributes.empty()) {
        m_reply.put(' ');
        put(m_reply, attributes);
    }
    put(m_reply, "/>");
}

std::uint16_t GenericSOAPMessage::write_reply(std::string_view text) {
    write_soap_envelope_head();
    write_text(text, false);
    write_soap_envelope_tail();
    m_reply_status = 200;
    return m_reply_status;
}

void GenericSOAPMessage::write_fault(const std::string& faultcode, const std::string& faultstring,
                                     const std::string& details) {
    std::string header = "      <version>1</version>\n";
    if (!m_id.empty()) {
        header += "      <id>" + m_id + "</id>\n";
    }
    header += "      <hostname>" + m_client.get_server_name() + "</hostname>\n";
    header += "      <handler>" + m_handler + "</handler>\n";
    put(m_reply, build_soap_fault(faultcode, faultstring, details, header));
    m_reply_status = 500;
}

void GenericSOAPMessage::clear_reply() {
    m_reply.str(std::string());
    m_reply.clear();
    m_reply_status = 0;
}

}  // namespace PLUV
