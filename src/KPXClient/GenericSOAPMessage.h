#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "src/KPXClient/KPXClientJob.h"

namespace PLUV {

// Base of every SOAP request run as a job and of the notifications posted
// to QDT's web service: the header fields common to all requests and the
// writers of the reply text. The reply text only ever grows, except that
// clear_reply empties it before a fault replaces a reply that failed part
// way. Writers escape nothing: callers pass XML-safe texts.
//
// While the strip-whitespace flag is set (the default), write_indent writes
// nothing and write_text adds no line feed. Client thread only.
class GenericSOAPMessage : public KPXClientJob {
public:
    GenericSOAPMessage(const std::string& log_name, ClientCore& client, ServiceHandler* handler);
    ~GenericSOAPMessage() override;

    // False with the reason "KPXClient hostname set but incorrect" when the
    // request names a host other than the client's "server.name" (exact
    // comparison); true otherwise, the reason left alone. Overrides call
    // their base first and stop when it fails.
    virtual bool validate(std::string& reason);

    // "<?xml version="1.0"?>", the envelope start tag, the reply header
    // (id only when set, hostname, handler, version 1) and "<soap:Body>".
    void write_soap_envelope_head();
    // "</soap:Body></soap:Envelope>".
    void write_soap_envelope_tail();
    // Three blanks per level, unless whitespace is stripped.
    void write_indent(unsigned level);
    // The text, then a line feed when asked and whitespace is not stripped.
    void write_text(std::string_view text, bool line_feed);
    // <name attributes>text</name>, then a line feed when asked (always).
    void write_element(std::string_view name, std::string_view text, std::string_view attributes,
                       bool line_feed);
    // <name attributes/>; never a line feed.
    void write_empty_element(std::string_view name, std::string_view attributes,
                             bool line_feed = false);
    // A whole plain reply around text; status 200.
    std::uint16_t write_reply(std::string_view text);
    // A whole fault envelope appended to the reply; status 500.
    void write_fault(const std::string& faultcode, const std::string& faultstring,
                     const std::string& details);
    // Empties the reply text (and its status), so that a fault written next
    // is the reply's only envelope.
    void clear_reply();

    // The reply text and the HTTP status set for it (0 until written).
    std::ostringstream& get_reply(std::uint16_t& status) {
        status = m_reply_status;
        return m_reply;
    }
    const std::ostringstream& reply() const { return m_reply; }

    bool get_strip_whitespace() const { return m_strip_whitespace; }
    void set_strip_whitespace(bool strip) { m_strip_whitespace = strip; }
    const std::string& get_id() const { return m_id; }
    void set_id(const std::string& id) { m_id = id; }
    const std::string& get_handler_name() const { return m_handler; }
    void set_handler_name(const std::string& handler) { m_handler = handler; }
    const std::string& get_hostname() const { return m_hostname; }
    void set_hostname(const std::string& hostname) { m_hostname = hostname; }

protected:
    bool m_strip_whitespace = true;
    std::string m_id;
    std::string m_expected_state;
    bool m_write_access_required = false;
    std::string m_handler;
    std::string m_hostname;
    std::int32_t m_version = 0;
    std::ostringstream m_reply;
    std::uint16_t m_reply_status = 0;
    pugi::xml_document m_document;
};

}  // namespace PLUV
