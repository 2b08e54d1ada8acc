#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "fieldtypes/XmlEscaper.h"
#include "src/KPXClient/ClientStateSet.h"
#include "src/KPXClient/KPXClientJob.h"

namespace PLUV {

// Base of every SOAP request run as a job and of the notifications posted
// to QDT's web service: the header fields common to all requests and the
// writers of the reply text. The reply text only ever grows, except that
// clear_reply empties it before a fault replaces a reply that failed part
// way. It is one string, appended to piece by piece; its storage is taken
// from the thread's kept reply texts and given back with the message
// (ReplyTextPool), so a reply allocates nothing once a few were built.
// Writers escape nothing unless they say so: callers pass XML-safe texts,
// or outside text through write_escaped.
//
// While the strip-whitespace flag is set (the default), write_indent writes
// nothing and write_text adds no line feed. Client thread only.
//
// A request (one object per POST, made by QDTSOAPServiceHandler) runs
// process_message: parse (envelope -> "soap:Header" -> "soap:Body" through
// the element tables, names compared exactly), the allowed-state check, the
// write-access check, validate, and KPXClientJob::start. Each failure is
// answered with a fault (HTTP 500) and process_message returns true; after a
// successful start it returns false and touches the object no more.
//
// A request class (record, snap, utility, RPC, state, registration info)
// supplies:
//  - its constructor: fills m_allowed_states (empty: any state) and sets
//    m_write_access_required when it writes records;
//  - parse_body: its element table over the body (dispatch_elements), with
//    attribute tables for each element (dispatch_attributes); a parse
//    handler throws SOAPMessageParseFailed with the reason as info;
//  - validate: calls its base's first, then sets the reason and answers
//    false on failure;
//  - execute: builds its API request with get_job_id() as correlation id and
//    sends it with ClientCore::sendMessage (or writes the reply at once and
//    has the service handler send it);
//  - process_reply: turns the handler's reply (or the client's made-up
//    failed reply, or null for a call-back) into the reply text and answers
//    true when done; KPXClientJob::process_reply then sends it.
// Texts that came with the request ("id", "handler") are escaped wherever
// the writers echo them.
class GenericSOAPMessage : public KPXClientJob {
public:
    // A row of an element table: the first child element of this exact name
    // goes to the handler.
    template <class M>
    struct ElementRow {
        const char* name;
        void (*handler)(M& message, const pugi::xml_node& element);
    };
    // A row of an attribute table: the first attribute of this exact name
    // gives its value text to the handler.
    template <class M>
    struct AttributeRow {
        const char* name;
        void (*handler)(M& message, const char* value);
    };

    GenericSOAPMessage(std::string log_name, ClientCore& client, ServiceHandler* handler);
    ~GenericSOAPMessage() override;

    // Parses, checks and starts the request: true when the reply (a fault)
    // is ready now, false when the job was started.
    bool process_message(const char* body, std::uint32_t length) override;

    // Loads the body (parsed where it lies, so it is changed) and runs
    // parse_envelope on its root; SOAPMessageParseFailed when it is not
    // well-formed XML.
    void parse(char* body, std::uint32_t length);
    virtual void parse_envelope(const pugi::xml_node& root);
    virtual void parse_header(const pugi::xml_node& header);
    // The base matches nothing: every request class has its own table.
    virtual void parse_body(const pugi::xml_node& body);

    // Each row's handler, in table order, with the first child (attribute)
    // of the row's name. The children are walked once for the whole table.
    template <class M, std::size_t N>
    static void dispatch_elements(M& message, const pugi::xml_node& node,
                                  const ElementRow<M> (&table)[N]) {
        pugi::xml_node found[N];
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            match_first(child.name(), child, table, found);
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (found[i]) {
                table[i].handler(message, found[i]);
            }
        }
    }
    template <class M, std::size_t N>
    static void dispatch_attributes(M& message, const pugi::xml_node& node,
                                    const AttributeRow<M> (&table)[N]) {
        pugi::xml_attribute found[N];
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            match_first(attribute.name(), attribute, table, found);
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (found[i]) {
                table[i].handler(message, found[i].value());
            }
        }
    }
    // The attribute handlers every request element shares.
    static void parse_handler_attribute(GenericSOAPMessage& message, const char* value);
    static void parse_hostname_attribute(GenericSOAPMessage& message, const char* value);
    // True when text equals "true" in any letter case.
    static bool is_true(const char* text);

    // False with the reason "KPXClient hostname set but incorrect" when the
    // request names a host other than the client's "server.name" (exact
    // comparison); true otherwise, the reason left alone. Overrides call
    // their base first and stop when it fails.
    virtual bool validate(std::string& reason);

    // "<?xml version="1.0"?>", the envelope start tag, the reply header
    // (id only when set, hostname, handler, version 1) and "<soap:Body>";
    // id and handler escaped with "&#39;".
    void write_soap_envelope_head();
    // The same head with id and handler escaped in the form given, and the
    // id element written even when the id is empty when id_always is set.
    void write_soap_envelope_head(const QOR_NAMESPACE::XmlEscaper::Form& form, bool id_always);
    // "</soap:Body></soap:Envelope>".
    void write_soap_envelope_tail();
    // Three blanks per level, unless whitespace is stripped.
    void write_indent(unsigned level);
    // The text, then a line feed when asked and whitespace is not stripped.
    void write_text(std::string_view text, bool line_feed);
    // Outside text as element text or attribute value (XmlEscaper).
    void write_escaped(std::string_view text, const QOR_NAMESPACE::XmlEscaper::Form& form) {
        QOR_NAMESPACE::XmlEscaper::append(m_reply, text, form);
    }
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

    // The reply text and the HTTP status set for it (0 until written). The
    // session writes it from here; it is not copied.
    const std::string& get_reply(std::uint16_t& status) const {
        status = m_reply_status;
        return m_reply;
    }
    const std::string& reply() const { return m_reply; }

    bool get_strip_whitespace() const { return m_strip_whitespace; }
    void set_strip_whitespace(bool strip) { m_strip_whitespace = strip; }
    const std::string& get_id() const { return m_id; }
    void set_id(const std::string& id) { m_id = id; }
    const std::string& get_handler_name() const { return m_handler; }
    void set_handler_name(const std::string& handler) { m_handler = handler; }
    const std::string& get_hostname() const { return m_hostname; }
    void set_hostname(const std::string& hostname) { m_hostname = hostname; }

    // The request's "handler": the one handler whose replies the job takes.
    const std::string* addressed_handler() const override { return &m_handler; }

    const std::string& get_expected_state() const { return m_expected_state; }
    void set_expected_state(const std::string& state) { m_expected_state = state; }
    std::int32_t get_version() const { return m_version; }
    void set_version(std::int32_t version) { m_version = version; }

    // The body's first min(length, 1024) bytes, a byte below 32 as "-n-".
    static std::string dump_bytes(const char* body, std::uint32_t length);

private:
    void forget_started_job(bool started);

    // Keeps item in the slot of each row named name that has none yet.
    template <class Item, class Row, std::size_t N>
    static void match_first(const char* name, const Item& item, const Row (&table)[N],
                            Item (&found)[N]) {
        if (name[0] == '\0') {
            return;  // text and other unnamed nodes
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (!found[i] && table[i].name[0] == name[0] && std::strcmp(table[i].name, name) == 0) {
                found[i] = item;
            }
        }
    }

protected:
    // The client states in which the request may run (KPXClient values);
    // empty: any state.
    ClientStateSet m_allowed_states;

    bool m_strip_whitespace = true;
    std::string m_id;
    std::string m_expected_state;
    bool m_write_access_required = false;
    std::string m_handler;
    std::string m_hostname;
    std::int32_t m_version = 0;
    std::string m_reply;
    std::uint16_t m_reply_status = 0;
    pugi::xml_document m_document;
};

}  // namespace PLUV
