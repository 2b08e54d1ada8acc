/*
 * Parses a utility SOAP body into a create/modify, delete/undelete or change-key request, checks
 * it, sends it to the named handler and turns the reply into an OperationResult envelope or a
 * fault. parse_body hands each operation element to a static parser. That parser puts a fresh
 * request in m_request and then fills it through attribute and element tables. create_modify,
 * delete_request and change_key recover the concrete type by dynamic_cast, so each table handler
 * relies on the request its own parser has just created. Calls run parse, validate, execute, then
 * process_reply; execute may downgrade a delete action for an older handler.
 */
#include "src/KPXClient/NEWUtilitySOAPMessage.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <set>
#include <sstream>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "kpxapi/ChangeKeyRequest.h"
#include "kpxapi/CreateModifyRequest.h"
#include "kpxapi/DeleteRequest.h"
#include "kpxapi/FieldPrototypes.h"
#include "kpxapi/InReply.h"
#include "kpxapi/KPXAPIServer.h"
#include "kpxapi/MsgVer.h"
#include "kpxapi/UtilityReply.h"
#include "src/KPXClient/ClientCore.h"
#include "src/KPXClient/ExceptionText.h"
#include "src/KPXClient/KPXClient.h"
#include "src/KPXClient/SOAPFault.h"
#include "src/KPXClient/SOAPMessageParseFailed.h"
#include "src/KPXClient/TextUtil.h"

namespace PLUV {

// Backs the class's operator new and delete with blocks of this class's size.
ObjectPool NEWUtilitySOAPMessage::s_pool(sizeof(NEWUtilitySOAPMessage));

namespace {

using KPXAPI::KPXClientOut::ChangeKeyRequest;
using KPXAPI::KPXClientOut::CreateModifyRequest;
using KPXAPI::KPXClientOut::DeleteRequest;
using KPXAPI::KPXClientOut::UtilityRequest;
using UM = NEWUtilitySOAPMessage;

// Unknown acronyms warned about so far (client thread only).
std::set<std::string>& reported_acronyms() {
    // Function-local static, built on first use. It only grows, and the caller caps its size at
    // kMaxReportedAcronyms.
    static std::set<std::string> acronyms;
    return acronyms;
}

// Maps is_true to 1 or 0 for the request's integer flag fields.
std::int32_t flag(const char* value) {
    return GenericSOAPMessage::is_true(value) ? 1 : 0;
}

// Prints the node and its subtree with tab indentation. The result serves as log text and also
// sets the buffer size of XML-held field values.
std::string xml_of(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "\t");
    return out.str();
}

// Returns a borrowed field type object to its pool on every way out.
class BorrowedFieldType {
public:
    // A null pool leaves the item null, so get() returns null and the destructor returns nothing;
    // copying is deleted so an item is returned at most once.
    BorrowedFieldType(QOR_NAMESPACE::FieldTypePool* pool, unsigned char* address)
        : m_pool(pool), m_item(pool != nullptr ? pool->get_field(address) : nullptr) {}
    ~BorrowedFieldType() {
        if (m_item != nullptr) {
            m_pool->return_field(m_item);
        }
    }
    BorrowedFieldType(const BorrowedFieldType&) = delete;
    BorrowedFieldType& operator=(const BorrowedFieldType&) = delete;
    QOR_NAMESPACE::BaseFieldType* get() const {
        return m_item != nullptr ? m_item->field : nullptr;
    }

private:
    QOR_NAMESPACE::FieldTypePool* m_pool;
    QOR_NAMESPACE::FieldItem* m_item;
};

}  // namespace

// The job is only accepted in the LIVE state and needs write access.
NEWUtilitySOAPMessage::NEWUtilitySOAPMessage(ClientCore& client, ServiceHandler* handler)
    : GenericSOAPMessage("UtilitySOAPMessage", client, handler) {
    m_allowed_states.insert(KPXClient::LIVE);
    m_write_access_required = true;
}

NEWUtilitySOAPMessage::~NEWUtilitySOAPMessage() = default;

CreateModifyRequest* NEWUtilitySOAPMessage::create_modify() const {
    // Null when m_request is empty or holds another request type; the same holds for the two casts
    // below.
    return dynamic_cast<CreateModifyRequest*>(m_request.get());
}

DeleteRequest* NEWUtilitySOAPMessage::delete_request() const {
    return dynamic_cast<DeleteRequest*>(m_request.get());
}

ChangeKeyRequest* NEWUtilitySOAPMessage::change_key() const {
    return dynamic_cast<ChangeKeyRequest*>(m_request.get());
}

std::int64_t NEWUtilitySOAPMessage::parse_timestamp(const char* text) {
    return local_time_from_text(text, -1);
}

std::int32_t NEWUtilitySOAPMessage::closing_day(const char* text) {
    // text[1] is only read once text[0] is known not to end the string; one-letter and empty texts
    // give 0. Text must not be null.
    if (text[0] == '\0' || text[1] == '\0') {
        return 0;
    }
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const bool second_u = std::toupper(static_cast<unsigned char>(text[1])) == 'U';
    // Ambiguous first letters are split by the second: "Su" gives 1 and "Sa" gives 7, "Tu" gives 3
    // and "Th" gives 5.
    switch (first) {
        case 'S':
            return second_u ? 1 : 7;
        case 'M':
            return 2;
        case 'T':
            return second_u ? 3 : 5;
        case 'W':
            return 4;
        case 'F':
            return 6;
        default:
            return 0;
    }
}

// ---- Parsing.

void NEWUtilitySOAPMessage::parse_body(const pugi::xml_node& body) {
    // Each handler here replaces m_request with a new request, discarding any built by an earlier
    // operation element.
    static const ElementRow<UM> kBody[] = {
        {"CreateModify", parse_create_modify},
        {"DeleteRecord", parse_delete},
        {"UnDeleteRecord", parse_undelete},
        {"ChangeKey", parse_change_key},
    };
    dispatch_elements(*this, body, kBody);
}

void NEWUtilitySOAPMessage::parse_job(UM& m, const char* value) {
    // atoi gives 0 for non-numeric text. m_request must already be set, which every operation
    // parser does before dispatching attributes.
    m.m_request->m_KPX_job_id = std::atoi(value);
}

void NEWUtilitySOAPMessage::parse_handler(UM& m, const char* value) {
    parse_handler_attribute(m, value);
}

void NEWUtilitySOAPMessage::parse_hostname(UM& m, const char* value) {
    parse_hostname_attribute(m, value);
}

void NEWUtilitySOAPMessage::parse_source(UM& m, const char* value) {
    // The comparison ignores case; any other value stores SOURCE_NOT_SET.
    m.m_request->m_source = strcasecmp(value, "VUNO") == 0  ? KPXAPI::SOURCE_VUNO
                            : strcasecmp(value, "KPX") == 0 ? KPXAPI::SOURCE_KPX
                            : strcasecmp(value, "KLO") == 0 ? KPXAPI::SOURCE_KLO
                                                            : KPXAPI::SOURCE_NOT_SET;
}

void NEWUtilitySOAPMessage::parse_pux(UM& m, const pugi::xml_node& element) {
    m.m_request->m_pux = element.child_value();
}

void NEWUtilitySOAPMessage::parse_sic(UM& m, const pugi::xml_node& element) {
    m.m_request->m_sic = element.child_value();
}

void NEWUtilitySOAPMessage::parse_domain(UM& m, const pugi::xml_node& element) {
    // atoi narrowed to 16 bits: non-numeric text gives 0, and 65536 wraps to 0; check_domain
    // rejects both after parsing.
    m.m_request->m_domain = static_cast<std::uint16_t>(std::atoi(element.child_value()));
}

// Logs a warning with the operation's name, then throws SOAPMessageParseFailed to end parsing.
void NEWUtilitySOAPMessage::check_domain(const char* operation) {
    if (m_request->m_domain != 0) {
        return;
    }
    const std::string text =
        std::string("Domain was invalid (0 or missing) in ") + operation + " message";
    ONX_LOG_WRN(m_log_handle, 0, this, text);
    throw SOAPMessageParseFailed(__FILE__, __LINE__, text);
}

static std::int32_t move_of(const char* value) {
    // Unrecognised values, in any case, give MOVE_NONE.
    return strcasecmp(value, "START") == 0      ? KPXAPI::MOVE_START
           : strcasecmp(value, "COMPLETE") == 0 ? KPXAPI::MOVE_COMPLETE
           : strcasecmp(value, "FAIL") == 0     ? KPXAPI::MOVE_FAIL
                                                : KPXAPI::MOVE_NONE;
}

void NEWUtilitySOAPMessage::parse_create_modify(UM& self, const pugi::xml_node& element) {
    static const AttributeRow<UM> kAttributes[] = {
        {"job", parse_job},
        {"hostname", parse_hostname},
        {"handler", parse_handler},
        {"service", [](UM& m, const char* v) { m.create_modify()->s_service = v; }},
        {"source", parse_source},
        {"create", [](UM& m, const char* v) { m.create_modify()->s_create = flag(v); }},
        {"iss", [](UM& m, const char* v) { m.create_modify()->s_iss = v; }},
        {"mktrl_img", [](UM& m, const char* v) { m.create_modify()->s_mktrl_img = std::atoi(v); }},
        {"create_rule",
         [](UM& m, const char* v) { m.create_modify()->s_create_rule = std::atoi(v); }},
        {"close_rule",
         [](UM& m, const char* v) { m.create_modify()->s_close_rule = std::atoi(v); }},
        {"change_pux", [](UM& m, const char* v) { m.create_modify()->s_change_pux = flag(v); }},
        {"change_sic", [](UM& m, const char* v) { m.create_modify()->s_change_sic = flag(v); }},
        {"change_issue_type",
         [](UM& m, const char* v) { m.create_modify()->s_change_rectype = flag(v); }},
        {"other_rule",
         [](UM& m, const char* v) { m.create_modify()->s_other_rule = std::atoi(v); }},
        {"ovtout", [](UM& m, const char* v) { m.create_modify()->s_apply_ds = flag(v); }},
        {"timestamp",
         [](UM& m, const char* v) { m.create_modify()->s_timestamp = parse_timestamp(v); }},
        {"rebuild",
         [](UM& m, const char* v) {
             // The index is the stored value: none 0, verify 1, modify 2, rebuild 3. Any other
             // text throws a parse failure.
             static const char* const kTypes[] = {"none", "verify", "modify", "rebuild"};
             for (int i = 0; i < 4; ++i) {
                 if (strcasecmp(v, kTypes[i]) == 0) {
                     m.create_modify()->s_rebuild = i;
                     return;
                 }
             }
             throw SOAPMessageParseFailed(__FILE__, __LINE__, "Invalid rebuild type specified");
         }},
        {"reb_constituents",
         [](UM& m, const char* v) {
             std::vector<std::string> pieces;
             // Each token is passed through atoi, narrowed to 16 bits and appended in order.
             tokenize(v, ", ", pieces);
             for (const std::string& piece : pieces) {
                 m.create_modify()->s_reb_constituents.push_back(
                     static_cast<std::uint16_t>(std::atoi(piece.c_str())));
             }
         }},
        {"instrument_type",
         [](UM& m, const char* v) { m.create_modify()->s_instrument_type = std::atoi(v); }},
        {"move", [](UM& m, const char* v) { m.create_modify()->m_move = move_of(v); }},
    };
    static const AttributeRow<UM> kCloseAttributes[] = {
        {"rule", [](UM& m, const char* v) { m.create_modify()->s_close_rule = std::atoi(v); }},
    };
    static const ElementRow<UM> kElements[] = {
        {"PUX", parse_pux},
        {"SIC", parse_sic},
        {"DOMAIN", parse_domain},
        {"AcronymList", [](UM& m, const pugi::xml_node& e) { m.setCreateModify_AcronymList(e); }},
        {"Close",
         [](UM& m, const pugi::xml_node& e) {
             // Marks the request as closing and reads the element's rule attribute. Because
             // elements are dispatched after attributes, this rule overrides a close_rule
             // attribute on CreateModify.
             CreateModifyRequest& r = *m.create_modify();
             r.s_close = 1;
             dispatch_attributes(m, e, kCloseAttributes);
             const std::int32_t day = closing_day(e.child_value());
             // An unrecognised day text keeps the closing day the request already had.
             if (day != 0) {
                 r.s_closing_day = day;
             }
         }},
    };
    // The request must exist before dispatch, since every row writes through create_modify(). The
    // close rule of 1000 stands unless close_rule or Close's rule overrides it. Reserving space
    // avoids regrowth for up to 100 fields.
    auto request =
        std::make_shared<CreateModifyRequest>(static_cast<std::int32_t>(self.get_job_id()));
    request->s_close_rule = 1000;
    request->s_fields.reserve(100);
    self.m_request = request;
    dispatch_attributes(self, element, kAttributes);
    dispatch_elements(self, element, kElements);
    // Checked last, so a missing or zero DOMAIN throws only after all attributes and elements have
    // been applied.
    self.check_domain("CreateModify");
}

void NEWUtilitySOAPMessage::parse_delete_element(const pugi::xml_node& element, bool undelete) {
    static const AttributeRow<UM> kDeleteAttributes[] = {
        {"job", parse_job},
        {"handler", parse_handler},
        {"hostname", parse_hostname},
        {"source", parse_source},
        {"del_ds", [](UM& m, const char* v) { m.delete_request()->m_apply_ds = is_true(v); }},
        {"del_db", [](UM& m, const char* v) { m.delete_request()->m_apply_db = is_true(v); }},
        {"move", [](UM& m, const char* v) { m.delete_request()->m_move = move_of(v); }},
        {"purge",
         [](UM& m, const char* v) {
             // purge and cls_rec only change the action when true; a false value leaves the
             // current action.
             if (is_true(v)) {
                 m.delete_request()->m_action = KPXAPI::DELETE_PURGE;
             }
         }},
        {"cls_rec",
         [](UM& m, const char* v) {
             if (is_true(v)) {
                 m.delete_request()->m_action = KPXAPI::DELETE_DROP_CLOSERECOVER;
             }
         }},
    };
    static const AttributeRow<UM> kUndeleteAttributes[] = {
        {"job", parse_job},
        {"handler", parse_handler},
        {"hostname", parse_hostname},
        {"source", parse_source},
    };
    static const ElementRow<UM> kElements[] = {
        {"PUX", parse_pux},
        {"SIC", parse_sic},
        {"DOMAIN", parse_domain},
    };
    // Defaults are set before dispatch so that attributes can override them.
    auto request = std::make_shared<DeleteRequest>(static_cast<std::int32_t>(get_job_id()));
    m_request = request;
    if (undelete) {
        // Undelete always targets the database and not the data store. Its table has no del_ds,
        // del_db, purge, cls_rec or move rows, so those attributes cannot change it.
        request->m_action = KPXAPI::DELETE_UNDROP;
        request->m_apply_ds = false;
        request->m_apply_db = true;
        dispatch_attributes(*this, element, kUndeleteAttributes);
    } else {
        // A delete that names neither place deletes from both.
        request->m_action = KPXAPI::DELETE_DROP;
        request->m_apply_ds = true;
        request->m_apply_db = true;
        dispatch_attributes(*this, element, kDeleteAttributes);
    }
    dispatch_elements(*this, element, kElements);
    check_domain(undelete ? "UnDeleteRecord" : "DeleteRecord");
}

void NEWUtilitySOAPMessage::parse_delete(UM& m, const pugi::xml_node& element) {
    m.parse_delete_element(element, false);
}

void NEWUtilitySOAPMessage::parse_undelete(UM& m, const pugi::xml_node& element) {
    m.parse_delete_element(element, true);
}

void NEWUtilitySOAPMessage::parse_change_key(UM& self, const pugi::xml_node& element) {
    static const AttributeRow<UM> kAttributes[] = {
        {"job", parse_job},
        {"handler", parse_handler},
        {"hostname", parse_hostname},
        {"source", parse_source},
    };
    static const AttributeRow<UM> kKeyAttributes[] = {
        {"type",
         [](UM& m, const char* v) {
             // Only "SIC", in any case, gives 'S'; every other value gives 'R'.
             m.change_key()->s_key_type = strcasecmp(v, "SIC") == 0 ? 'S' : 'R';
         }},
    };
    static const ElementRow<UM> kElements[] = {
        {"PUX", parse_pux},
        {"SIC", parse_sic},
        {"DOMAIN", parse_domain},
        {"Key",
         [](UM& m, const pugi::xml_node& e) {
             // The Key's type attribute is read before its text is stored as the new key.
             dispatch_attributes(m, e, kKeyAttributes);
             m.change_key()->s_key = e.child_value();
         }},
    };
    self.m_request =
        std::make_shared<ChangeKeyRequest>(static_cast<std::int32_t>(self.get_job_id()));
    dispatch_attributes(self, element, kAttributes);
    dispatch_elements(self, element, kElements);
    self.check_domain("ChangeKey");
}

// For each child element, copies the dictionary prototype named by the element, converts the
// element's content into it through a pooled field type and marks the subfields the conversion
// reports. Unknown acronyms are skipped. A conversion that returns false drops only that field.
// Exceptions drop the field and abort parsing with a parse failure.
void NEWUtilitySOAPMessage::setCreateModify_AcronymList(const pugi::xml_node& list) {
    using QOR_NAMESPACE::FieldTypePoolManager;
    CreateModifyRequest& request = *create_modify();
    for (const pugi::xml_node& child : list.children()) {
        // Text, comment and other non-element children are skipped.
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string acronym = child.name();
        const KPXAPI::field_prototype_ptr prototype = KPXAPI::get_global_field_by_acronym(acronym);
        if (!prototype) {
            std::set<std::string>& reported = reported_acronyms();
            // The size check comes first, so insert only runs below the cap and the set never
            // grows past kMaxReportedAcronyms; each acronym is warned about only on its first
            // insertion.
            if (reported.size() < kMaxReportedAcronyms && reported.insert(acronym).second) {
                ONX_LOG_WRN(m_log_handle, 0, this,
                            "UtilitySOAPMessage::ACRONYM: " << acronym
                                                            << " unknown in DataDictionary, seen "
                                                               "in PUX: "
                                                            << request.m_pux);
            }
            continue;
        }
        // The prototype is copied, and the reference to back() stays valid for this iteration
        // because nothing else is pushed before it ends.
        request.s_fields.push_back(*prototype);
        KPXAPI::t_dbe_global_field& field = request.s_fields.back();
        const std::int32_t type = field.hvn_type;
        FieldTypePoolManager* manager = FieldTypePoolManager::instance();
        // The field type object is bound to the field's value storage and returned to its pool
        // when borrowed leaves scope, including on continue and throw.
        BorrowedFieldType borrowed(manager != nullptr ? manager->get_pool(type) : nullptr,
                                   field.value);
        QOR_NAMESPACE::BaseFieldType* field_type = borrowed.get();
        try {
            // A child with no content keeps the prototype's values and stays in s_fields.
            if (!child.first_child()) {
                continue;  // no content: the prototype's values
            }
            // For type 16 the blank marker is read from a "value" child rather than the element's
            // own text. A blank there still goes on to conversion.
            if (type != 16) {
                if (std::string(child.child_value()) == "#BLANK#") {
                    field.blank = true;
                    if (field_type != nullptr) {
                        field_type->m_blank = true;
                    }
                    continue;
                }
                field.blank = false;
            } else {
                field.blank = std::string(child.child("value").child_value()) == "#BLANK#";
            }
            // Thrown as runtime_error so the handler below drops the field and reports a parse
            // failure.
            if (field_type == nullptr) {
                throw std::runtime_error("no field type object for data type " +
                                         std::to_string(type));
            }
            field_type->m_blank = field.blank;
            if (KPXAPI::t_dbe_global_field::hvn_type_is_buffer(type)) {
                std::uint32_t length = 0;
                // Types 17 and 18 are sized by their text length: "abc" gives 3 bytes. Other
                // buffer types use the printed XML length, plus 5 for types 20 and above. A zero
                // length still allocates one zeroed byte but records length 0.
                if (type == 17 || type == 18) {
                    length = static_cast<std::uint32_t>(std::string(child.child_value()).size());
                } else {
                    length =
                        static_cast<std::uint32_t>(xml_of(child).size()) + (type >= 20 ? 5 : 0);
                }
                field.set_buffer(new unsigned char[length == 0 ? 1 : length](), length);
            }
            // Each of the low eight bits set in parts marks that subfield as applied: 0b101 marks
            // subfields 0 and 2. Higher bits are ignored.
            std::uint64_t parts = 0;
            if (!field_type->xml_to_znqb(&child, &parts)) {
                ONX_LOG_ERR(m_log_handle, 0, this,
                            "ACRONYM:" << acronym << " failed to encode from xml:\n"
                                       << xml_of(child));
                // A false return is not fatal: the field is dropped and the next child is
                // processed.
                request.s_fields.pop_back();
                continue;
            }
            for (int i = 0; i < 8; ++i) {
                if ((parts & (1ULL << i)) != 0) {
                    field.subfield_mod[i] = KPXAPI::C_HVN_SUBFIELD_APPLY;
                }
            }
        } catch (const std::exception& e) {
            // The field under construction is always the last one, so pop_back removes exactly it
            // before the parse failure is thrown.
            request.s_fields.pop_back();
            std::ostringstream text;
            text << "Exception caught in NEWUtilitySOAPMessage::setCreateModify_AcronymList()"
                 << ", exception type: " << exception_type(e)
                 << ", details: " << exception_details(e) << ". ACRONYM:" << acronym
                 << " failed to encode from xml\n";
            ONX_LOG_ERR(m_log_handle, 0, this, text.str());
            throw SOAPMessageParseFailed(__FILE__, __LINE__, text.str());
        } catch (...) {
            request.s_fields.pop_back();
            std::ostringstream text;
            text << "Unknown exception caught in NEWUtilitySOAPMessage::"
                    "setCreateModify_AcronymList(). ACRONYM:"
                 << acronym << " failed to encode from xml\n"
                 << xml_of(child) << "\n";
            ONX_LOG_ERR(m_log_handle, 0, this, text.str());
            throw SOAPMessageParseFailed(__FILE__, __LINE__, text.str());
        }
    }
}

// ---- Validation and work.

bool NEWUtilitySOAPMessage::validate(std::string& reason) {
    if (!GenericSOAPMessage::validate(reason)) {
        return false;
    }
    if (!m_request) {
        return false;
    }
    const UtilityRequest& r = *m_request;
    // A key means at least one of PUX and SIC is present.
    const bool key = !r.m_pux.empty() || !r.m_sic.empty();
    if (const CreateModifyRequest* cm = create_modify()) {
        if (cm->s_create != 0) {
            // A create needs all three. A modify needs only a key here, since a zero domain
            // already failed in check_domain.
            if (r.m_pux.empty() || r.m_sic.empty() || r.m_domain == 0) {
                reason = "A SIC and PUX and domain must be specified on record create";
                return false;
            }
        } else if (!key) {
            reason = "A SIC or PUX and DOMAIN must be specified on record modifications";
            return false;
        }
    } else if (delete_request() != nullptr) {
        if (!key || r.m_domain == 0) {
            reason = "SIC or PUX and DOMAIN must be specified";
            return false;
        }
    } else if (const ChangeKeyRequest* ck = change_key()) {
        // A key change also needs the new key text.
        if (!key || r.m_domain == 0 || ck->s_key.empty()) {
            reason = "Original SIC or PUX must be specified, and new key type and value";
            return false;
        }
    }
    // Any other request type passes.
    return true;
}

void NEWUtilitySOAPMessage::execute() {
    if (!m_request) {
        return;
    }
    if (DeleteRequest* del = delete_request()) {
        auto* client = dynamic_cast<KPXClient*>(&m_client);
        KPXAPI::KPXAPIServer* server = client != nullptr ? client->get_api_server() : nullptr;
        KPXAPI::MsgVer version;
        if (server != nullptr && server->get_handler_version(m_handler, version) &&
            !(version >= KPXAPI::MsgVer(1, 7, 0, 0)) &&
            (del->m_action == KPXAPI::DELETE_DROP_CLOSERECOVER ||
             del->m_action == KPXAPI::DELETE_PURGE)) {
            del->m_action = KPXAPI::DELETE_DROP;
        }
    }
    // The expected state is attached just before sending.
    m_request->set_expected_state(m_expected_state);
    m_client.sendMessage(m_handler, m_request);
}

bool NEWUtilitySOAPMessage::process_reply(
    bool& close_session, bool& restart, const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
    const std::string& handler_name) {
    const auto* answer = dynamic_cast<const KPXAPI::KPXClientIn::Reply*>(reply.get());
    if (answer == nullptr) {
        // The reply buffer is left untouched in this case.
        return false;  // not a reply: keep waiting
    }
    const auto* utility = dynamic_cast<const KPXAPI::KPXClientIn::UtilityReply*>(answer);
    // A failed result, or a success that is not a UtilityReply, becomes a fault carrying the
    // escaped result string.
    if (answer->m_result != KPXAPI::RESULT_SUCCESS || utility == nullptr) {
        write_fault(answer->get_result_text(), "Utility message processing failed",
                    escape_xml(answer->m_resultString));
        return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
    }
    using QOR_NAMESPACE::XmlEscaper;
    write_soap_envelope_head(XmlEscaper::kNamedApostrophe, true);
    m_reply += "<OperationResult ";
    // Set flags are appended in this fixed order: created and closed give OperationResult
    // created="true" closed="true" before the closing bracket.
    const struct {
        std::int32_t set;
        const char* piece;
    } kPieces[] = {
        {utility->s_dri_created, "created=\"true\" "},
        {utility->s_dri_closed, "closed=\"true\" "},
        {utility->s_dri_deleted, "deleted=\"true\" "},
        {utility->s_dri_dropped, "dropped=\"true\" "},
        {utility->s_dri_undeleted, "undeleted=\"true\" "},
    };
    for (const auto& piece : kPieces) {
        if (piece.set != 0) {
            m_reply += piece.piece;
        }
    }
    if (utility->s_dri_chg_pux != 0) {
        m_reply += "changed_pux=\"true\" old_pux=\"";
        // The old PUX comes from the handler, so it is XML-escaped in the attribute value.
        write_escaped(utility->s_dri_old_pux, XmlEscaper::kNamedApostrophe);
        m_reply += "\" ";
    }
    if (utility->s_dri_chg_rectype != 0) {
        m_reply += "changed_issue_type=\"true\" ";
    }
    m_reply += "></OperationResult></soap:Body></soap:Envelope>";
    // Status 200 is set only on this success path.
    m_reply_status = 200;
    return KPXClientJob::process_reply(close_session, restart, reply, handler_name);
}

}  // namespace PLUV
