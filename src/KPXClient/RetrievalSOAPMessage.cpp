/*
 * Shared parsing and sending for the retrieval messages. The constructor creates one
 * RecordRetrieveRequest under the job id. parse_shared fills it from the job, hostname,
 * ret_constituents and row attributes, the PUX, SIC and DOMAIN key elements and an optional
 * AcronymList. A subclass calls parse_shared from its own element parser and send_retrieval from
 * execute; send_retrieval adds the constituents and expected state just before sending.
 */
#include "src/KPXClient/RetrievalSOAPMessage.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kpxapi/FieldPrototypes.h"
#include "kpxapi/RecordRetrieveRequest.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

namespace {

[[noreturn]] void parse_failed(const char* file, int line, const char* reason) {
    throw SOAPMessageParseFailed(file, line, reason);
}

// The common text, one to five digits then anything but a digit, read
// without sscanf; false for any other text, which sscanf's "%hu" reads
// (blanks, a sign, longer numbers, no number at all). Kept to 16 bits as
// "%hu" keeps it.
bool read_short_digits(const char* text, unsigned short& value) {
    unsigned number = 0;
    int digits = 0;
    // The loop returns false on a sixth digit. For example, "123abc" gives 123, while "123456"
    // returns false and is left to sscanf.
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (digits == 5) {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    }
    // Empty text, or text that begins with a blank or a sign such as " 12" or "+3", has no leading
    // digit and goes to sscanf.
    if (digits == 0) {
        return false;
    }
    value = static_cast<unsigned short>(number);
    return true;
}

}  // namespace

// The request is built here with the job id, so every parser can write into it straight away.
RetrievalSOAPMessage::RetrievalSOAPMessage(std::string log_name, ClientCore& client,
                                           ServiceHandler* handler)
    : ExtractSOAPMessage(std::move(log_name), client, handler),
      m_request(std::make_shared<KPXAPI::KPXClientOut::RecordRetrieveRequest>(
          static_cast<std::int32_t>(get_job_id()))) {}

RetrievalSOAPMessage::~RetrievalSOAPMessage() = default;

void RetrievalSOAPMessage::parse_shared(const pugi::xml_node& element, bool acronym_list) {
    static const AttributeRow<RetrievalSOAPMessage> kAttributes[] = {
        {"job", parse_job},
        {"hostname", parse_hostname},
        {"ret_constituents", parse_ret_constituents},
        {"row_start", parse_row_start},
        {"row_count", parse_row_count},
    };
    static const ElementRow<RetrievalSOAPMessage> kKey[] = {
        {"PUX", parse_pux},
        {"SIC", parse_sic},
        {"DOMAIN", parse_domain},
    };
    static const ElementRow<RetrievalSOAPMessage> kAcronymList[] = {
        {"AcronymList", parse_acronym_list},
    };
    // Attributes are read before the key elements, and AcronymList only when the caller asks for
    // it.
    dispatch_attributes(*this, element, kAttributes);
    dispatch_elements(*this, element, kKey);
    if (acronym_list) {
        dispatch_elements(*this, element, kAcronymList);
    }
}

void RetrievalSOAPMessage::parse_job(RetrievalSOAPMessage& m, const char* value) {
    // atoi gives 0 for text that is not a number.
    m.m_request->m_KPX_job_id = std::atoi(value);
}

void RetrievalSOAPMessage::parse_hostname(RetrievalSOAPMessage& m, const char* value) {
    parse_hostname_attribute(m, value);
}

void RetrievalSOAPMessage::parse_ret_constituents(RetrievalSOAPMessage& m, const char* value) {
    // The flag is set even when the list turns out empty, so an empty list is still sent.
    m.m_ret_constituents_given = true;
    std::vector<std::string> pieces;
    // Pieces are split on commas and blanks; "3, 7" gives 3 and 7. Each piece goes through atoi
    // and is cut to 16 bits.
    tokenize(value, ", ", pieces);
    for (const std::string& piece : pieces) {
        m.m_ret_constituents.push_back(static_cast<std::uint16_t>(std::atoi(piece.c_str())));
    }
}

void RetrievalSOAPMessage::parse_row_start(RetrievalSOAPMessage& m, const char* value) {
    // The value is kept on the job as well as in the request, to be echoed in the reply and reused
    // by NEXT requests.
    m.m_row_start = atoi_uint32(value);
    m.m_request->u_row_start = m.m_row_start;
}

void RetrievalSOAPMessage::parse_row_count(RetrievalSOAPMessage& m, const char* value) {
    m.m_row_count = atoi_uint32(value);
    m.m_request->u_row_count = m.m_row_count;
}

void RetrievalSOAPMessage::parse_pux(RetrievalSOAPMessage& m, const pugi::xml_node& element) {
    m.m_pux_text = element.child_value();
    // An empty PUX leaves the key unchanged. If both PUX and SIC are given, whichever is handled
    // last sets the key.
    if (!m.m_pux_text.empty()) {
        m.m_request->c_rrq_key_field = 'R';
        m.m_request->s_rrq_key_value = m.m_pux_text;
    }
}

void RetrievalSOAPMessage::parse_sic(RetrievalSOAPMessage& m, const pugi::xml_node& element) {
    m.m_sic_text = element.child_value();
    if (!m.m_sic_text.empty()) {
        m.m_request->c_rrq_key_field = 'S';
        m.m_request->s_rrq_key_value = m.m_sic_text;
    }
}

void RetrievalSOAPMessage::parse_domain(RetrievalSOAPMessage& m, const pugi::xml_node& element) {
    m.m_domain_text = element.child_value();
    // An empty DOMAIN fails the parse before any number is read.
    if (m.m_domain_text.empty()) {
        parse_failed(__FILE__, __LINE__, "Specified DOMAIN is too short");
    }
    unsigned short domain = 0;
    // The digit scan comes first, and sscanf runs only when it fails; " 42" therefore reaches
    // sscanf and reads 42.
    if (!read_short_digits(m.m_domain_text.c_str(), domain) &&
        std::sscanf(m.m_domain_text.c_str(), "%hu", &domain) != 1) {
        // The request's domain is cleared before the throw.
        m.m_request->u_rrq_key_domain = 0;
        parse_failed(__FILE__, __LINE__, "Specified DOMAIN is not numeric");
    }
    m.m_domain_number = domain;
    m.m_request->u_rrq_key_domain = domain;
}

void RetrievalSOAPMessage::parse_acronym_list(RetrievalSOAPMessage& m,
                                              const pugi::xml_node& element) {
    // The list counts as given even when it has no children.
    m.set_acronym_list_given();
    const pugi::xml_attribute exclude = element.attribute("exclude");
    if (exclude) {
        m.set_exclude(is_true(exclude.value()));
    }
    // The exclude setting changes only when the attribute is present.
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const KPXAPI::field_prototype_ptr field = KPXAPI::get_global_field_by_acronym(child.name());
        // Unknown acronyms are skipped here, whereas an unknown acronym in a Query fails the
        // parse.
        if (field) {
            m.add_acronym_fid(field->field_number);
        }
    }
}

void RetrievalSOAPMessage::send_retrieval() {
    // Without ret_constituents, the request keeps the list it already has.
    if (m_ret_constituents_given) {
        m_request->s_ret_constituents = m_ret_constituents;
    }
    // The expected state is stamped at send time, just before the request leaves.
    m_request->set_expected_state(m_expected_state);
    m_client.sendMessage(m_handler, m_request);
}

}  // namespace PLUV
