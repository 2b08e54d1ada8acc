/*
 * Parses a "RecordRequest" body into the RecordRetrieveRequest held in m_request, and sends it.
 * The shared key, row and acronym parsing is done by parse_shared; an optional "Query" tree of
 * ExtractOperatorComparator and ExtractFieldComparator nodes is built here. validate checks the
 * key or iterator id that the access mode needs, and execute decides whether the job scans before
 * sending. process_reply converts each returned record and tests it against the query. A record
 * that does not match is answered by sending a new NEXT request under the same job; a match
 * becomes the SOAP reply.
 */
#include "src/KPXClient/RecordSOAPMessage.h"

#include <strings.h>

#include <charconv>
#include <cstdlib>

#include "fieldtypes/XmlEscaper.h"
#include "kpxapi/FieldPrototypes.h"
#include "kpxapi/InReply.h"
#include "kpxapi/QavinFields.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExtractFieldComparator.h"
#include "src/KPXClient/ExtractOperatorComparator.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// The pool is sized for exactly this class, and the class's operator new and delete draw from it.
ObjectPool RecordSOAPMessage::s_pool(sizeof(RecordSOAPMessage));

namespace {

using KPXAPI::KPXClientOut::RecordRetrieveRequest;

// Compared in place: nothing is built for a comparison.
bool equals_ignoring_case(const char* a, const char* b) {
    // strcasecmp ignores letter case, so "query" and "QUERY" both match "Query".
    return strcasecmp(a, b) == 0;
}

// This always throws. [[noreturn]] lets callers skip a return after the call.
[[noreturn]] void parse_failed(const char* file, int line, const char* reason) {
    throw SOAPMessageParseFailed(file, line, reason);
}

// Escapes a copy and leaves the caller's text unchanged, for use where a new string is wanted.
std::string escaped(const std::string& text) {
    std::string out = text;
    xml_escape(out);
    return out;
}

// What xml_escape makes of the text, appended.
void append_escaped(std::string& out, const std::string& text) {
    // Escapes straight into out, so no temporary string is built for each attribute value.
    QOR_NAMESPACE::XmlEscaper::append(out, text, QOR_NAMESPACE::XmlEscaper::kNumericApostrophe);
}

// The number in decimal, as std::to_string writes it.
void append_number(std::string& out, std::uint32_t number) {
    // Sixteen bytes hold any uint32 value, since the largest, 4294967295, has ten digits. to_chars
    // writes no terminator, so the length is taken from the returned ptr; for example, 7 appends
    // "7".
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

RecordSOAPMessage::RecordSOAPMessage(ClientCore& client, ServiceHandler* handler)
    : RetrievalSOAPMessage("RecordSOAPMessage", client, handler) {
    // These are the only states added here; the header states that the job needs no write access.
    m_allowed_states.insert(KPXClient::LIVE);
    m_allowed_states.insert(KPXClient::STANDBY);
    clear_reply();
}

RecordSOAPMessage::~RecordSOAPMessage() = default;

// ---- Parsing.

void RecordSOAPMessage::parse_body(const pugi::xml_node& body) {
    // Only "RecordRequest" has a handler at the top of the body.
    static const ElementRow<RecordSOAPMessage> kBody[] = {
        {"RecordRequest", parse_record_request},
    };
    dispatch_elements(*this, body, kBody);
}

void RecordSOAPMessage::parse_record_request(RecordSOAPMessage& m, const pugi::xml_node& element) {
    static const AttributeRow<RecordSOAPMessage> kAttributes[] = {
        {"handler", parse_handler},       {"underlying", parse_underlying},
        {"accessmode", parse_accessmode}, {"iterator_id", parse_iterator_id},
        {"not_null", parse_not_null},
    };
    static const ElementRow<RecordSOAPMessage> kElements[] = {
        {"Query", parse_query},
    };
    // The steps run in order: the RecordRequest's own attributes, then the shared attributes, key
    // elements and AcronymList (acronym_list is true), then the Query elements.
    dispatch_attributes(m, element, kAttributes);
    m.parse_shared(element, true);
    dispatch_elements(m, element, kElements);
}

void RecordSOAPMessage::parse_handler(RecordSOAPMessage& m, const char* value) {
    parse_handler_attribute(m, value);
}

void RecordSOAPMessage::parse_underlying(RecordSOAPMessage& m, const char* value) {
    // The flag is kept on the job as well, so the NEXT requests built while scanning carry the
    // same setting.
    m.m_include_underlying = is_true(value);
    m.m_request->b_inc_underlying = m.m_include_underlying;
}

void RecordSOAPMessage::parse_accessmode(RecordSOAPMessage& m, const char* value) {
    // The position in this list becomes the stored mode, so "first" stores 2 and "NEXT" stores 3.
    // Any other word throws.
    static const char* const kModes[] = {"lookup", "retrieve", "first", "next"};
    for (int mode = 0; mode < 4; ++mode) {
        if (equals_ignoring_case(value, kModes[mode])) {
            m.m_request->e_rrq_accmode = mode;
            return;
        }
    }
    parse_failed(__FILE__, __LINE__, "Invalid accessmode specified in request");
}

void RecordSOAPMessage::parse_iterator_id(RecordSOAPMessage& m, const char* value) {
    // atoi gives 0 for text that is not a number, and validate treats 0 as missing in the first
    // and next modes. The value is kept on the job so every follow-up NEXT request reuses it.
    m.m_iterator_id = std::atoi(value);
    m.m_request->u_rrq_request_id = static_cast<std::uint32_t>(m.m_iterator_id);
}

void RecordSOAPMessage::parse_not_null(RecordSOAPMessage& m, const char* value) {
    // not_null="true" turns null writing off.
    m.set_write_nulls(!is_true(value));
}

void RecordSOAPMessage::parse_query_type(RecordSOAPMessage& m, const char* value) {
    // Only AND or OR is accepted, in any case; anything else fails the whole parse.
    if (equals_ignoring_case(value, "AND")) {
        m.m_pending_operator = ExtractOperatorComparator::AND;
    } else if (equals_ignoring_case(value, "OR")) {
        m.m_pending_operator = ExtractOperatorComparator::OR;
    } else {
        parse_failed(__FILE__, __LINE__, "Query operator type should be AND or OR");
    }
}

void RecordSOAPMessage::parse_query_negate(RecordSOAPMessage& m, const char* value) {
    m.m_pending_negate = is_true(value);
}

void RecordSOAPMessage::read_query_attributes(const pugi::xml_node& element) {
    static const AttributeRow<RecordSOAPMessage> c_QueryATTRIBUTES[] = {
        {"type", parse_query_type},
        {"negate", parse_query_negate},
    };
    // The defaults are reset first, so a Query without "type" or "negate" gets AND and no
    // negation, not the values left by an earlier sibling.
    m_pending_operator = ExtractOperatorComparator::AND;
    m_pending_negate = false;
    dispatch_attributes(*this, element, c_QueryATTRIBUTES);
}

void RecordSOAPMessage::parse_query(RecordSOAPMessage& m, const pugi::xml_node& element) {
    m.read_query_attributes(element);
    // The root has no parent. set_query installs it, and execute and process_reply read it back
    // through get_query.
    auto* root = new ExtractOperatorComparator(nullptr, m.m_pending_operator, m.m_pending_negate);
    m.set_query(root);
    m.m_current_query = root;
    // The pending values are reset once the root has used them.
    m.m_pending_operator = ExtractOperatorComparator::AND;
    m.m_pending_negate = false;
    m.parse_query_children(element, *root);
    // m_current_query points at a node only while that node's children are being parsed.
    m.m_current_query = nullptr;
}

void RecordSOAPMessage::parse_query_children(const pugi::xml_node& element,
                                             ExtractOperatorComparator& node) {
    // Text, comment and other non-element children are ignored.
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (equals_ignoring_case(child.name(), "Query")) {
            // A nested Query reads its own type and negate into the pending fields before
            // add_operator creates its node under this one.
            read_query_attributes(child);
            // Refused beyond the depth cap, so this recursion stays shallow.
            ExtractOperatorComparator* nested =
                node.add_operator(m_pending_operator, m_pending_negate);
            // m_current_query follows the node being filled and returns to the parent after the
            // recursion.
            m_current_query = nested;
            parse_query_children(child, *nested);
            m_current_query = &node;
            continue;
        }
        // Any child that is not a Query names a field by acronym, and its text is the value to
        // compare. For example, <Query type="OR"><ABC>x</ABC></Query> gives one field test under
        // an OR node. An unknown acronym fails the parse.
        const KPXAPI::field_prototype_ptr field = KPXAPI::get_global_field_by_acronym(child.name());
        if (!field) {
            parse_failed(__FILE__, __LINE__, "Unknown acronym in query!");
        }
        node.add_child(new ExtractFieldComparator(field->field_number, child.child_value()));
    }
}

// ---- Validation and work.

bool RecordSOAPMessage::validate(std::string& reason) {
    // The base class's checks run first; their reason is kept if they fail.
    if (!RetrievalSOAPMessage::validate(reason)) {
        return false;
    }
    const RecordRetrieveRequest& r = *m_request;
    // The key modes need the key field set to 'S' or 'R' by SIC or PUX parsing, a non-empty key
    // value and a non-zero domain, so DOMAIN "0" is refused as well.
    if (r.e_rrq_accmode == KPXAPI::DB_HVN_ACCESS_LOOKUP ||
        r.e_rrq_accmode == KPXAPI::DB_HVN_ACCESS_READONLY) {
        const bool key_field = r.c_rrq_key_field == 'S' || r.c_rrq_key_field == 'R';
        const bool key = !r.s_rrq_key_value.empty() && r.s_rrq_key_value[0] != '\0';
        if (!key_field || !key || r.u_rrq_key_domain == 0) {
            reason = "SIC or PUX and DOMAIN must be specified";
            return false;
        }
    } else if (m_iterator_id == 0) {
        reason = "Missing iterator_id attribute";
        return false;
    }
    return true;
}

void RecordSOAPMessage::execute() {
    const std::int32_t mode = m_request->e_rrq_accmode;
    // NEXT always scans, even without a query; FIRST scans only with a query. Without a query,
    // process_reply's test is skipped, so the first reply is written.
    m_scanning = (get_query() != nullptr && mode == KPXAPI::DB_HVN_ACCESS_FIRST) ||
                 mode == KPXAPI::DB_HVN_ACCESS_NEXT;
    send_retrieval();
}

bool RecordSOAPMessage::process_reply(bool& close_session, bool& restart,
                                      const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                                      const std::string& handler_name) {
    // A message that is not a Reply is logged and ignored. Returning false keeps the job waiting.
    const auto* answer = dynamic_cast<const KPXAPI::KPXClientIn::Reply*>(reply.get());
    if (answer == nullptr) {
        // A call-back or a message that answers nothing: keep waiting.
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "RecordSOAPMessage job id:" << get_job_id() << " ignored a message that is "
                                                << "not a reply from " << handler_name);
        return false;
    }
    // A failed result becomes a fault carrying the handler's result text and escaped result
    // string, and the common reply path then ends the exchange.
    if (answer->m_result != KPXAPI::RESULT_SUCCESS) {
        write_fault(answer->get_result_text(), "Record retrieval failed",
                    escaped(answer->m_resultString));
        return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
    }
    // A successful reply that is not a record reply is ignored in the same way as a non-reply.
    auto* record = dynamic_cast<KPXAPI::KPXClientIn::RecordRetrieveReply*>(reply.get());
    if (record == nullptr) {
        ONX_LOG_WRN(m_log_handle, 0, this,
                    "RecordSOAPMessage job id:" << get_job_id() << " ignored a reply of type "
                                                << reply->m_msgtype << " from " << handler_name);
        return false;
    }
    // The default character set's code, looked up once.
    static const int kDefaultCharset = KPXAPI::charset_code("");
    // The fields are converted in place before the query sees them, so the test and the reply use
    // the same converted values.
    KPXAPI::convert_qavin_fields_by_code(record->s_fields, true, kDefaultCharset);
    // On a mismatch while scanning, a fresh NEXT request replaces m_request. It carries the same
    // job id, iterator id, row window and underlying flag, and start(true) sends it again.
    // close_session is set false and false is returned, so the job stays open for the next record.
    if (m_scanning && get_query() != nullptr && !get_query()->compare(record->s_fields)) {
        auto next =
            std::make_shared<RecordRetrieveRequest>(static_cast<std::int32_t>(get_job_id()));
        next->e_rrq_accmode = KPXAPI::DB_HVN_ACCESS_NEXT;
        next->u_rrq_request_id = static_cast<std::uint32_t>(m_iterator_id);
        next->u_row_start = m_row_start;
        next->u_row_count = m_row_count;
        next->b_inc_underlying = m_include_underlying;
        m_request = next;
        start(true);
        close_session = false;
        return false;
    }
    // This is reached for a match, or when the job is not scanning.
    write_reply_or_fault(*record, handler_name);
    return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
}

void RecordSOAPMessage::write_reply_or_fault(const KPXAPI::KPXClientIn::Message& reply,
                                             const std::string& handler_name) {
    // The static_cast relies on the caller: process_reply calls this only after its dynamic_cast
    // to RecordRetrieveReply has succeeded.
    const auto& record = static_cast<const KPXAPI::KPXClientIn::RecordRetrieveReply&>(reply);
    m_reply_status = 200;
    // Built in this thread's kept text: a reply allocates nothing for it.
    thread_local std::string attributes;
    attributes.clear();
    // The result is, for example: pux="A&amp;B" domain="7" hostname="h" handler="x" row_start="0"
    // row_count="10".
    attributes += "pux=\"";
    append_escaped(attributes, record.m_pux);
    attributes += "\" domain=\"";
    append_number(attributes, record.m_domain);
    attributes += "\" hostname=\"";
    append_escaped(attributes, m_client.get_server_name());
    attributes += "\" handler=\"";
    append_escaped(attributes, handler_name);
    attributes += "\" row_start=\"";
    append_number(attributes, m_row_start);
    attributes += "\" row_count=\"";
    append_number(attributes, m_row_count);
    attributes += '"';
    // A record with no fields is answered with an empty envelope, status 200.
    if (record.s_fields.empty()) {
        write_soap_envelope_head();
        write_soap_envelope_tail();
        return;
    }
    // Status 200 is set again only when the writer returns true; otherwise whatever status the
    // writer set stands.
    if (write_record_reply_or_fault(record.m_pux, attributes, record.s_fields)) {
        m_reply_status = 200;
    }
}

}  // namespace PLUV
