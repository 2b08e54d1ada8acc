/*
 * Base of the client's SOAP requests: it parses a request body with pugixml, dispatches the
 * envelope's Header and Body children through name tables to per-element handlers, checks the
 * client state, write access and the request's own validation, and then starts the job. Every
 * failure on the way becomes a SOAP fault in the reply instead. Replies are built in m_reply, a
 * string lent by ReplyTextPool for the object's lifetime, through the envelope, element and text
 * writers, which honour strip_whitespace. process_message returns true when the reply is already
 * complete (a fault) and false when a job was started.
 */
#include "src/KPXClient/GenericSOAPMessage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/KPXClientSession.h"
#include "src/KPXClient/ReplyTextPool.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"

namespace PLUV {

namespace {

using QOR_NAMESPACE::XmlEscaper;

// Shared head of the fault strings written for exceptions other than SOAPMessageParseFailed.
const char kParseFaultText[] =
    "Exception caught in GenericSOAPMessage::process_message() xml parsing";

void parse_id(GenericSOAPMessage& message, const pugi::xml_node& element) {
    message.set_id(element.child_value());
}

void parse_version(GenericSOAPMessage& message, const pugi::xml_node& element) {
    // std::atoi reads leading digits and gives 0 when there are none.
    message.set_version(std::atoi(element.child_value()));
}

void parse_expected_state(GenericSOAPMessage& message, const pugi::xml_node& element) {
    std::string state = element.child_value();
    // Upper-cases ASCII letters only, so "active" and "Active" both become "ACTIVE"; other bytes
    // stay as they are.
    for (char& c : state) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    message.set_expected_state(state);
}

void parse_strip_whitespace(GenericSOAPMessage& message, const pugi::xml_node& element) {
    message.set_strip_whitespace(GenericSOAPMessage::is_true(element.child_value()));
}

void parse_header_element(GenericSOAPMessage& message, const pugi::xml_node& element) {
    message.parse_header(element);
}

void parse_body_element(GenericSOAPMessage& message, const pugi::xml_node& element) {
    message.parse_body(element);
}

// Maps the envelope's children to handlers; soap:Body goes to parse_body, which reads nothing at
// this level.
const GenericSOAPMessage::ElementRow<GenericSOAPMessage> kEnvelopeTable[] = {
    {"soap:Header", parse_header_element},
    {"soap:Body", parse_body_element},
};

// Header children read for every request; each one sets the matching member through its setter.
const GenericSOAPMessage::ElementRow<GenericSOAPMessage> kHeaderTable[] = {
    {"id", parse_id},
    {"version", parse_version},
    {"expected_state", parse_expected_state},
    {"strip_whitespace", parse_strip_whitespace},
};

// Escapes text for fault details, using the kNumericApostrophe form for the apostrophe.
std::string escaped(const std::string& text) {
    return XmlEscaper::escaped(text, XmlEscaper::kNumericApostrophe);
}

}  // namespace

GenericSOAPMessage::GenericSOAPMessage(std::string log_name, ClientCore& client,
                                       ServiceHandler* handler)
    : KPXClientJob(std::move(log_name), client, handler) {
    // The reply string is taken from the pool here and given back in the destructor, so its
    // storage is reused across requests.
    ReplyTextPool::take(m_reply);
}

GenericSOAPMessage::~GenericSOAPMessage() {
    ReplyTextPool::give_back(m_reply);
}

// Case-insensitive match of exactly "true": "TRUE" and "True" pass, while "tru" stops at i 3 and
// "truex" has 'x' where the terminator must be, so both fail.
bool GenericSOAPMessage::is_true(const char* text) {
    static const char kTrue[] = "true";
    std::size_t i = 0;
    for (; text[i] != '\0' && i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kTrue[i]) {
            return false;
        }
    }
    return i == 4 && text[i] == '\0';
}

void GenericSOAPMessage::parse_handler_attribute(GenericSOAPMessage& message, const char* value) {
    message.m_handler = value;
}

void GenericSOAPMessage::parse_hostname_attribute(GenericSOAPMessage& message, const char* value) {
    message.m_hostname = value;
}

// load_buffer_inplace parses within the caller's bytes and rewrites them, so body must stay alive
// and writable for as long as m_document is used.
void GenericSOAPMessage::parse(char* body, std::uint32_t length) {
    const pugi::xml_parse_result result =
        m_document.load_buffer_inplace(body, length, pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        std::string text = "pugixml:load_buffer() failed, error description: ";
        text += result.description();
        ONX_LOG_WRN(m_log_handle, 0, this, text);
        // The text is cut to 255 characters before it goes into the exception.
        throw SOAPMessageParseFailed(__FILE__, __LINE__, text.substr(0, 255));
    }
    parse_envelope(m_document.first_child());
}

void GenericSOAPMessage::parse_envelope(const pugi::xml_node& root) {
    dispatch_elements(*this, root, kEnvelopeTable);
}

void GenericSOAPMessage::parse_header(const pugi::xml_node& header) {
    dispatch_elements(*this, header, kHeaderTable);
}

void GenericSOAPMessage::parse_body(const pugi::xml_node& /*body*/) {}

// Copies at most the first 1024 bytes for the log, writing each byte below 32 as its decimal
// between dashes: a line feed becomes "-10-" and a tab "-9-".
std::string GenericSOAPMessage::dump_bytes(const char* body, std::uint32_t length) {
    const std::uint32_t n = length < 1024 ? length : 1024;
    std::string out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        if (byte < 32) {
            out += "-" + std::to_string(byte) + "-";
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

bool GenericSOAPMessage::process_message(const char* body, std::uint32_t length) {
    // The document is built over the bytes and rewrites them: parse a copy,
    // so the log lines below still show what came in. The copy's storage is
    // a kept text of this thread's.
    struct KeptText {
        std::string text;
        KeptText() { ReplyTextPool::take(text); }
        ~KeptText() { ReplyTextPool::give_back(text); }
    } copy;
    std::string& bytes = copy.text;
    // A null body leaves the copy empty, and parse then gets a null pointer with length 0.
    if (body != nullptr) {
        bytes.assign(body, length);
    }
    bool started = false;
    try {
        parse(bytes.empty() ? nullptr : &bytes[0], static_cast<std::uint32_t>(bytes.size()));
        // An empty allowed-state set accepts any client state; otherwise the current state must be
        // in the set.
        if (!m_allowed_states.empty() && m_allowed_states.count(m_client.get_client_state()) == 0) {
            write_fault("soap:Client.StateInvalid",
                        "KPX is in the incorrect state to process this message",
                        "KPX cannot process this message as it is in the incorrect state"
                        ", currently " +
                            m_client.get_client_state_name());
            // True: the fault is the whole reply and no job runs.
            return true;
        }
        if (m_write_access_required) {
            // Without a session the host is empty, and has_write_access decides for the empty
            // host.
            const std::string host =
                get_session() != nullptr ? get_session()->get_host() : std::string();
            if (!m_client.has_write_access(host)) {
                write_fault("soap:Client.AccessDenied", "Access denied",
                            "Your host does not have access to perform write operations against "
                            "this system (" +
                                escaped(host) + ")");
                return true;
            }
        }
        std::string reason;
        if (!validate(reason)) {
            write_fault("soap:Client.ValidationFailed", "The SOAP request could not be validated",
                        escaped(reason));
            return true;
        }
        // Set before start, because start can throw after the job has entered the job map; the
        // catch blocks use this flag to drop that entry.
        started = true;
        if (!start(false)) {
            write_fault("soap:Client.JobStartFailed", "The job could not be started",
                        "Unable to start job");
            return true;
        }
        // False: no reply has been written yet, and the job has been started.
        return false;
    } catch (const SOAPMessageParseFailed& e) {
        forget_started_job(started);
        const std::string details = std::string(e.get_text()) + e.get_info();
        // Whatever was written before the exception is cleared, so the fault is the whole reply.
        clear_reply();
        write_fault("soap:Client.SOAPParseFailed", "Invalid message", escaped(details));
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "GenericSOAPMessage::process_message SOAPMessageParseFailed exception. "
                        << " Exception: " << details << " Length: " << length
                        << "  Buffer (first 1024 bytes): " << dump_bytes(body, length));
        return true;
    } catch (const std::exception& e) {
        forget_started_job(started);
        const std::string faultstring = std::string(kParseFaultText) +
                                        ", exception type: " + exception_type(e) +
                                        ", details: " + exception_details(e);
        clear_reply();
        // The escaped text goes in as the faultstring here, and the details are empty.
        write_fault("soap:Client.ParseException", escaped(faultstring), "");
        ONX_LOG_WRN(m_log_handle, 0, this,
                    faultstring << ", buffer length: " << length
                                << ", first 1024 bytes: " << dump_bytes(body, length));
        return true;
    } catch (...) {
        forget_started_job(started);
        const std::string faultstring =
            std::string(kParseFaultText) +
            ", unexpected exception, might need to restart the application to avoid unexpected "
            "behaviour!!!";
        clear_reply();
        // Written unescaped; the fixed text holds none of the XML markup characters.
        write_fault("soap:Client.ParseException", faultstring, "");
        ONX_LOG_CRI(m_log_handle, 0, this,
                    faultstring << " Buffer length: " << length
                                << ", first 1024 bytes: " << dump_bytes(body, length));
        // Rethrown once the fault is in place, so the caller sees both the fault reply and the
        // unknown exception.
        throw;
    }
}

void GenericSOAPMessage::forget_started_job(bool started) {
    // A job whose execute threw inside start is in the job map already; its
    // creator deletes it with the fault, so the map must not keep it.
    if (started && m_client.find_job(get_job_id()) == this) {
        m_client.release_job(get_job_id());
    }
}

bool GenericSOAPMessage::validate(std::string& reason) {
    // An empty hostname passes; a given one must equal the server's name exactly, case included.
    if (!m_hostname.empty() && m_hostname != m_client.get_server_name()) {
        reason = "KPXClient hostname set but incorrect";
        return false;
    }
    return true;
}

void GenericSOAPMessage::write_soap_envelope_head() {
    // Default form: numeric apostrophe, and the id element only when the request gave an id.
    write_soap_envelope_head(XmlEscaper::kNumericApostrophe, false);
}

void GenericSOAPMessage::write_soap_envelope_head(const XmlEscaper::Form& form, bool id_always) {
    m_reply += kSoapEnvelopeStart;
    m_reply += "<soap:Header>";
    // With id_always set, a request without an id still gets an empty id element.
    if (id_always || !m_id.empty()) {
        m_reply += "<id>";
        write_escaped(m_id, form);
        m_reply += "</id>";
    }
    m_reply += "<hostname>";
    // The server name goes in unescaped, unlike id and handler.
    m_reply += m_client.get_server_name();
    m_reply += "</hostname><handler>";
    write_escaped(m_handler, form);
    m_reply += "</handler><version>1</version></soap:Header><soap:Body>";
}

void GenericSOAPMessage::write_soap_envelope_tail() {
    m_reply += "</soap:Body></soap:Envelope>";
}

void GenericSOAPMessage::write_indent(unsigned level) {
    if (!m_strip_whitespace) {
        // Three spaces a level, so level 4 gives 12 spaces; nothing is written while whitespace is
        // stripped.
        m_reply.append(static_cast<std::size_t>(level) * 3, ' ');
    }
}

void GenericSOAPMessage::write_text(std::string_view text, bool line_feed) {
    m_reply += text;
    if (line_feed && !m_strip_whitespace) {
        m_reply += '\n';
    }
}

void GenericSOAPMessage::write_element(std::string_view name, std::string_view text,
                                       std::string_view attributes, bool line_feed) {
    // One element a field: put together whole and copied in at once, not
    // appended piece by piece. The usual element is put together on the
    // stack (growing the reply by resize would first fill the room).
    constexpr std::size_t kOnStack = 256;
    // Counts the 5 bytes of "<", ">", "</" and ">", the name twice, an optional space plus
    // attributes and an optional line feed. For example, name "A", text "x", no attributes and a
    // line feed give 2+1+5+1 = 9 bytes, "<A>x</A>\n". Unlike write_text, this line feed is written
    // even while whitespace is stripped.
    const std::size_t length = 2 * name.size() + text.size() + 5 +
                               (attributes.empty() ? 0 : attributes.size() + 1) +
                               (line_feed ? 1 : 0);
    char stack[kOnStack];
    const std::size_t at = m_reply.size();
    // Longer elements are written straight into the grown reply; elements of up to 256 bytes go
    // through the stack buffer and a single append.
    if (length > kOnStack) {
        m_reply.resize(at + length);
    }
    char* const begin = length > kOnStack ? &m_reply[at] : stack;
    char* out = begin;
    auto put = [&out](std::string_view piece) {
        if (!piece.empty()) {  // an empty view may have no data at all
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    };
    *out++ = '<';
    put(name);
    if (!attributes.empty()) {
        *out++ = ' ';
        put(attributes);
    }
    *out++ = '>';
    put(text);
    *out++ = '<';
    *out++ = '/';
    put(name);
    *out++ = '>';
    if (line_feed) {
        *out = '\n';
    }
    if (begin == stack) {
        m_reply.append(stack, length);
    }
}

// The third parameter is ignored: an empty element never gets a line feed.
void GenericSOAPMessage::write_empty_element(std::string_view name, std::string_view attributes,
                                             bool) {
    m_reply += '<';
    m_reply += name;
    if (!attributes.empty()) {
        m_reply += ' ';
        m_reply += attributes;
    }
    m_reply += "/>";
}

// Wraps ready-made body text, unescaped, in the envelope and sets status 200.
std::uint16_t GenericSOAPMessage::write_reply(std::string_view text) {
    write_soap_envelope_head();
    write_text(text, false);
    write_soap_envelope_tail();
    m_reply_status = 200;
    return m_reply_status;
}

void GenericSOAPMessage::write_fault(const std::string& faultcode, const std::string& faultstring,
                                     const std::string& details) {
    // The fault header is built apart as text, six spaces to a line with version first, because
    // append_soap_fault takes it whole; the reply is appended to, so callers clear it first where
    // needed.
    std::string header = "      <version>1</version>\n";
    if (!m_id.empty()) {
        header += "      <id>";
        XmlEscaper::append(header, m_id, XmlEscaper::kNumericApostrophe);
        header += "</id>\n";
    }
    // As in the envelope head, the server name goes in unescaped.
    header += "      <hostname>" + m_client.get_server_name() + "</hostname>\n";
    header += "      <handler>";
    XmlEscaper::append(header, m_handler, XmlEscaper::kNumericApostrophe);
    header += "</handler>\n";
    append_soap_fault(m_reply, faultcode, faultstring, details, header);
    m_reply_status = 500;
}

// A status of 0 marks that no reply has been written yet.
void GenericSOAPMessage::clear_reply() {
    m_reply.clear();
    m_reply_status = 0;
}

}  // namespace PLUV
