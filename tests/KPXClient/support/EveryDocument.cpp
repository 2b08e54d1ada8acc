/*
 * Builds one instance of each kind of XML document the client writes with caller-supplied text in
 * it, and judges a built document against its expectations. every_document drives each message
 * class against the stub core with the Texts spliced in, and collects each output as a Document.
 * Each Document lists the element paths it must contain and the Echo places where a text should
 * read back. Sample record fields come from the loaded field dictionary through field_from_xml and
 * field_of_bytes. check parses a Document strictly, then with pugixml, then tests each required
 * path and each echo that the caller's expect function judges.
 */
#include "tests/KPXClient/support/EveryDocument.h"

#include <cstdint>
#include <memory>
#include <utility>

#include <pugixml.hpp>

#include "fieldtypes/BaseFieldType.h"
#include "fieldtypes/FieldTypePoolManager.h"
#include "kpxapi/InReply.h"
#include "kpxapi/MultiServiceRegistrationRequest.h"
#include "kpxapi/RecordRetrieveReply.h"
#include "kpxapi/RegistrationRequest.h"
#include "kpxapi/StateEnquiryReply.h"
#include "kpxapi/UtilityReply.h"
#include "kpxapi/VehicleMaintenanceNotification2Request.h"
#include "kpxapi/VehicleMaintenanceNotificationRequest.h"
#include "kpxapi/t_dbe_global_field.h"
#include "src/KPXClient/HeadendTable.h"
#include "src/KPXClient/IFFM_msg.h"
#include "src/KPXClient/KPXClientInRegistrationReqHandler.h"
#include "src/KPXClient/NEWUtilitySOAPMessage.h"
#include "src/KPXClient/NOOPSOAPMessage.h"
#include "src/KPXClient/OTFC_msg.h"
#include "src/KPXClient/QDTSOAPServiceHandler.h"
#include "src/KPXClient/RPCSOAPMessage.h"
#include "src/KPXClient/RecordSOAPMessage.h"
#include "src/KPXClient/RegistrationInfoSOAPMessage.h"
#include "src/KPXClient/SnapSOAPMessage.h"
#include "src/KPXClient/StateEnquirySOAPMessage.h"
#include "src/KPXClient/Vehicle_Maintenance_Notification2_msg.h"
#include "src/KPXClient/Vehicle_Maintenance_Notification_msg.h"
#include "tests/support/XmlCheck.h"

namespace everydoc {

namespace {

using KPXAPI::t_dbe_global_field;
using Fields = std::vector<t_dbe_global_field>;

// A text placed in a request as QDT would send it: markup escaped, every
// other byte as it is (the request parser takes them), NUL left out.
std::string in_request(const std::string& text) {
    // Builds a fresh escaped copy, so "a<b&c" becomes "a&lt;b&amp;c". Every byte other than the
    // five markup characters and NUL is copied unchanged, including control bytes.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // NUL bytes are dropped entirely, so a text of only NULs becomes the empty string.
            case '\0':
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The field of the acronym that the XML content converts to; nothing when
// the dictionary or the field type refuses it.
std::optional<t_dbe_global_field> field_from_xml(const char* acronym, const std::string& content) {
    using QOR_NAMESPACE::FieldTypePoolManager;
    // The dictionary lookup and the pool lookup can each fail; either failure ends in nullopt
    // before any field is built.
    const auto* info = FieldTypePoolManager::instance()->get_fid_info_from_acronym(acronym);
    auto* pool = info != nullptr ? FieldTypePoolManager::instance()->get_pool(info->type) : nullptr;
    if (pool == nullptr) {
        return std::nullopt;
    }
    t_dbe_global_field field;
    field.field_number = info->fid;
    field.hvn_type = info->type;
    field.size = t_dbe_global_field::hvn_type_size(info->type);
    if (t_dbe_global_field::hvn_type_is_buffer(info->type)) {
        // Buffer types get a zero-filled buffer 5 bytes longer than the XML content, e.g. 8 bytes
        // for "abc", for the field type to write into.
        const auto room = static_cast<std::uint32_t>(content.size()) + 5;
        field.set_buffer(new unsigned char[room](), room);
    }
    // The content is wrapped in an <F> element so that pugixml sees a single root whose children
    // are the content. Content that is not well-formed, such as an unescaped "<", makes the load
    // fail.
    const std::string xml = "<F>" + content + "</F>";
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) {
        return std::nullopt;
    }
    const pugi::xml_node node = doc.first_child();
    // A pooled field-type object converts the node into field.value. It goes back to the pool
    // before the result is tested, so a failed conversion still returns it.
    auto* item = pool->get_field(field.value);
    std::uint64_t parts = 0;
    const bool read = item->field->xml_to_znqb(&node, &parts);
    pool->return_field(item);
    if (!read) {
        return std::nullopt;
    }
    // Bit i of parts marks subfield i as applied. For example, parts = 0b101 sets subfields 0 and
    // 2 to APPLY and the other six to UNCHANGED.
    for (int i = 0; i < 8; ++i) {
        field.subfield_mod[i] = (parts & (1ULL << i)) == 0 ? KPXAPI::C_HVN_SUBFIELD_UNCHANGED
                                                           : KPXAPI::C_HVN_SUBFIELD_APPLY;
    }
    return field;
}

// A field of the buffer type the acronym names whose value is the bytes
// as they are.
std::optional<t_dbe_global_field> field_of_bytes(const std::string& acronym,
                                                 const std::string& bytes) {
    const auto* info =
        QOR_NAMESPACE::FieldTypePoolManager::instance()->get_fid_info_from_acronym(acronym);
    // Only buffer-typed fields can carry raw bytes; unknown acronyms and scalar types give
    // nullopt.
    if (info == nullptr || !t_dbe_global_field::hvn_type_is_buffer(info->type)) {
        return std::nullopt;
    }
    t_dbe_global_field field;
    field.field_number = info->fid;
    field.hvn_type = info->type;
    field.size = t_dbe_global_field::hvn_type_size(info->type);
    // One extra zeroed byte follows the copied bytes, but set_buffer is given only bytes.size().
    // For example, "ab" allocates 3 bytes and records a length of 2. bytes.copy also copies
    // embedded NULs.
    auto* copy = new unsigned char[bytes.size() + 1]();
    bytes.copy(reinterpret_cast<char*>(copy), bytes.size());
    field.set_buffer(copy, static_cast<std::uint32_t>(bytes.size()));
    return field;
}

// A field of every data type: the texts in those that hold text, sample
// values in the others, and the encoded values given.
Fields every_field(const Texts& t) {
    // Both texts are escaped before being spliced into XML content, so each field type's parser
    // reads back the original text minus any NULs.
    const std::string v = in_request(t.value);
    const std::string p = in_request(t.pux);
    const std::pair<const char*, std::string> xml[] = {
        {"RDN_EXCHID", "-5"},
        {"PROD_PERM", "-300"},
        {"TRADE_COUNT", "70000"},
        {"TURNOVER_UNITS", "-9000000000"},
        {"RECORD_STATUS", "200"},
        {"TRADE_UNITS", "60000"},
        {"ACVOL_1", "4000000000"},
        {"PRC_QL_CD", "7"},
        {"SEQ_NUM", "18000000000000000000"},
        {"PCT_CHG_F", "1.5"},
        {"PCT_CHG", "-2.25"},
        {"HALTED", "TRUE"},
        {"TRADE_DATE", "2024-05-06"},
        {"TRDTIM_1", "12:30:15.250"},
        {"LAST_UPDATE", "2024-05-06T07:08:09.50"},
        {"TRDPRC_1", "<outputFormat>5</outputFormat><value>12.345</value>"},
        {"SYMBOLS", "<NAME>" + v + "</NAME><NAME>" + p + "</NAME>"},
        {"SESSION_TIMES", "<TIME>01:02:03</TIME>"},
        {"EVENT_STAMPS", "<DATETIME>2024-05-06T07:08:09.50</DATETIME>"},
        {"PRICE_LIST", "<REAL><format>12</format><value>12345</value></REAL>"},
        {"RATE_LIST", "<DOUBLE>2.5</DOUBLE>"},
        {"QTY_LIST", "<INTEGER>-5</INTEGER>"},
        {"VOLUME_LIST", "<LONG>-9000000000</LONG>"},
        {"ATTRIBUTES", "<MAP_ENTRY><MAP_ENTRY_KEY>" + v +
                           "</MAP_ENTRY_KEY><NO_ORD>3</NO_ORD>"
                           "<ELEMENT><NAME>" +
                           p + "</NAME><TYPE>40</TYPE><VALUE>" + v +
                           "</VALUE></ELEMENT></MAP_ENTRY>"},
        {"ORDER_BOOK", "<MAP_ENTRY><MAP_ENTRY_KEY>" + v +
                           "</MAP_ENTRY_KEY><ORDER_SIZE>10</ORDER_SIZE></MAP_ENTRY>"},
        {"HOLIDAYS", "<DATE>2024-05-06</DATE>"},
        {"ELEM_LIST", "<REF_ELEM><NAM>" + p + "</NAM><VAL>" + v + "</VAL></REF_ELEM>"},
    };
    Fields fields;
    // Acronyms missing from the loaded dictionary, or contents their field type rejects, are
    // silently skipped. The list may therefore be shorter than the table.
    for (const auto& [acronym, content] : xml) {
        if (auto field = field_from_xml(acronym, content)) {
            fields.push_back(std::move(*field));
        }
    }
    // These three acronyms receive t.value byte for byte, unescaped, through the buffer path. Any
    // of them that is missing or not a buffer type is left out.
    for (const char* acronym : {"DSPLY_NAME", "DSPLY_NMLL", "RAW_PAYLOAD"}) {
        if (auto field = field_of_bytes(acronym, t.value)) {
            fields.push_back(std::move(*field));
        }
    }
    // Each map key is looked up as a field id, narrowed to int16. Unknown ids are skipped, and
    // field_of_bytes also drops any found field whose type is not a buffer.
    for (const auto& [code, bytes] : t.encoded) {
        const auto* info = QOR_NAMESPACE::FieldTypePoolManager::instance()->get_fid_info(
            static_cast<std::int16_t>(code));
        if (info == nullptr) {
            continue;
        }
        if (auto field = field_of_bytes(info->name, bytes)) {
            fields.push_back(std::move(*field));
        }
    }
    return fields;
}

// What reads back where an echo points: the element's character data (text
// and CDATA joined) or the attribute's value, exactly as written.
std::optional<std::string> read_back(const pugi::xml_document& doc, const Echo& echo) {
    // Only the first element matching the path is read. A missing element gives nullopt.
    const pugi::xml_node node = doc.first_element_by_path(echo.path.c_str());
    if (!node) {
        return std::nullopt;
    }
    if (echo.attribute != nullptr) {
        const pugi::xml_attribute attribute = node.attribute(echo.attribute);
        // A missing attribute gives nullopt, while an element with no character data gives an
        // empty string, not nullopt.
        return attribute ? std::optional<std::string>(attribute.value()) : std::nullopt;
    }
    std::string text;
    for (const pugi::xml_node& child : node.children()) {
        // Text and CDATA children are concatenated in document order. Child elements and their
        // text are ignored, so "<a>x<b>y</b>z</a>" reads "xz".
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

}  // namespace

std::vector<Document> every_document(const Texts& t, httptest::StubCore& core) {
    namespace In = KPXAPI::KPXClientIn;
    // The paths are slash-separated from the document root, in the form first_element_by_path
    // takes.
    const std::string env = "soap:Envelope/";
    const std::string body = env + "soap:Body/";
    const std::string header_handler = env + "soap:Header/handler";
    // One field list is built once and shared by the record reply, both snap writes and the second
    // vehicle maintenance request.
    const Fields fields = every_field(t);
    std::vector<Document> out;
    // These flags are passed by reference into every process_reply call; this function never reads
    // them afterwards.
    bool close = false;
    bool restart = false;
    // Echoes of the reply header that QDT's texts go into.
    auto header_echoes = [&](std::vector<Echo> echoes, bool id_always) {
        // The handler echo is always added. The id echo is skipped only when id_always is false
        // and t.id is empty.
        echoes.push_back({header_handler, nullptr, &t.handler, false});
        if (id_always || !t.id.empty()) {
            echoes.push_back({env + "soap:Header/id", nullptr, &t.id, false});
        }
        return echoes;
    };
    // The leading "|" lets a path appended to this string accept either the named element or a
    // fault's faultcode, using check's alternative syntax.
    const std::string fault_or_reply = "|" + body + "soap:Fault/faultcode";

    {
        // The record reply is built by hand rather than through answered, because its echoes
        // depend on whether the reply or a fault came out.
        PLUV::RecordSOAPMessage m(core, nullptr);
        m.set_id(t.id);
        m.set_handler_name(t.handler);
        auto record = std::make_shared<In::RecordRetrieveReply>(1);
        record->m_pux = t.pux;
        record->m_domain = 6;
        record->s_fields = fields;
        m.process_reply(close, restart, record, t.handler);
        // A container value that cannot be written ends the reply in a fault.
        const bool reply = m.reply().find("<RecordReply ") != std::string::npos;
        out.push_back({"RecordReply",
                       m.reply(),
                       {body + "RecordReply/AcronymList" + fault_or_reply},
                       reply ? header_echoes({{body + "RecordReply", "pux", &t.pux, false},
                                              {body + "RecordReply", "handler", &t.handler, false},
                                              {body + "RecordReply/AcronymList/DSPLY_NAME", nullptr,
                                               &t.value, true}},
                                             false)
                             : std::vector<Echo>()});
    }
    // A message with QDT's id and handler answering the handler's reply.
    auto answered = [&](const char* kind, PLUV::GenericSOAPMessage& m,
                        const std::shared_ptr<In::Message>& reply, const std::string& element,
                        std::vector<Echo> echoes, bool id_always) {
        // The id and handler are set before process_reply, so the reply header can carry them.
        m.set_id(t.id);
        m.set_handler_name(t.handler);
        m.process_reply(close, restart, reply, t.handler);
        out.push_back({kind, m.reply(), {element}, header_echoes(std::move(echoes), id_always)});
    };
    auto failed = [&](const char* kind, PLUV::GenericSOAPMessage& m) {
        // A failed generic reply is expected to produce a SOAP fault whose details element holds
        // t.result.
        auto reply = std::make_shared<In::Reply>(1, 0);
        reply->m_result = KPXAPI::RESULT_FAILED;
        reply->m_resultString = t.result;
        answered(kind, m, reply, body + "soap:Fault/faultcode",
                 {{body + "soap:Fault/details", nullptr, &t.result, false}}, false);
    };
    {
        PLUV::RecordSOAPMessage m(core, nullptr);
        failed("record fault", m);
    }
    {
        PLUV::NEWUtilitySOAPMessage m(core, nullptr);
        auto answer = std::make_shared<In::CreateModifyReply>(1);
        // Both flags are set to 1 so that the old_pux attribute, carrying t.pux, is expected on
        // OperationResult.
        answer->s_dri_created = 1;
        answer->s_dri_chg_pux = 1;
        answer->s_dri_old_pux = t.pux;
        answered("utility answer", m, answer, body + "OperationResult",
                 {{body + "OperationResult", "old_pux", &t.pux, false}}, true);
    }
    {
        PLUV::NEWUtilitySOAPMessage m(core, nullptr);
        failed("utility fault", m);
    }
    {
        PLUV::RPCSOAPMessage m(core, nullptr);
        auto answer = std::make_shared<In::Reply>(1, 0);
        answer->m_resultString = t.result;
        answered("RPC answer", m, answer, body + "InvokeReply",
                 {{body + "InvokeReply", nullptr, &t.result, false}}, false);
    }
    {
        PLUV::RPCSOAPMessage m(core, nullptr);
        failed("RPC fault", m);
    }
    {
        PLUV::StateEnquirySOAPMessage m(core, nullptr);
        auto answer = std::make_shared<In::StateEnquiryReply>(1);
        answer->m_state = KPXAPI::STATE_LIVE;
        answered("state answer", m, answer, body + "StateReply", {}, true);
    }
    {
        PLUV::StateEnquirySOAPMessage m(core, nullptr);
        failed("state fault", m);
    }
    {
        PLUV::NOOPSOAPMessage m(core, nullptr);
        // The no-operation message gets a null reply object. Only its result element and the
        // handler echo are checked, with no id echo when t.id is empty.
        answered("no-operation answer", m, nullptr, body + "NoOperationResult", {}, false);
    }
    {
        // QDT's own texts through the request parser into a fault.
        PLUV::RecordSOAPMessage m(core, nullptr);
        // The id and handler are escaped so they reach the request parser intact. The expected
        // output is a fault, and no echoes are checked for it.
        core.run(m, "<soap:Envelope><soap:Header><id>" + in_request(t.id) +
                        "</id></soap:Header><soap:Body><RecordRequest handler=\"" +
                        in_request(t.handler) + "\"/></soap:Body></soap:Envelope>");
        out.push_back({"request fault", m.reply(), {body + "soap:Fault/faultcode"}, {}});
    }
    {
        // The details text is expected to be t.id wrapped in the fixed prefix and quote, e.g. id
        // "x" reads "…SOAPAction of 'x'", cut at its first control byte.
        out.push_back({"unknown SOAPAction fault",
                       PLUV::QDTSOAPServiceHandler::unknown_action_fault(t.id),
                       {body + "soap:Fault/faultcode"},
                       {{body + "soap:Fault/details", nullptr, &t.id, true,
                         "No message processor exists that can handle a SOAPAction of '", "'"}}});
    }
    {
        // The table is cleared before and after, so the info reply lists only this one
        // registration and the table is left empty for the caller.
        PLUV::HeadendTable::instance().clear();
        In::RegistrationRequest registration(1);
        registration.m_handler = t.handler;
        registration.m_filter = t.filter;
        registration.m_dqoFilter = t.details;
        registration.m_service = {t.filter};
        registration.m_schemaVersion = t.filter;
        // The registration is entered under the core's server name with a loopback address and
        // port 80.
        PLUV::HeadendTable::instance().update(registration, core.server_name, "127.0.0.1", 80);
        PLUV::RegistrationInfoSOAPMessage m(core, nullptr);
        m.set_id(t.id);
        m.execute();
        PLUV::HeadendTable::instance().clear();
        const std::string handler = body + "RegistrationInfoReply/Headend/Handlers/Handler/";
        out.push_back({"registration info",
                       m.reply(),
                       {handler + "Services/Service/Name"},
                       {{env + "soap:Header/id", nullptr, &t.id, false},
                        {handler + "HandlerName", nullptr, &t.handler, false},
                        {handler + "Services/Service/PrimaryFilter", nullptr, &t.filter, false}}});
    }
    // IFFM, OTFC and the first vehicle maintenance notice share one layout, so they share the
    // required Details element and these echoes.
    const std::string notice = body + "ProcessFileMaintenance/FileMaintenance/";
    const std::vector<Echo> notice_echoes = {{notice + "HandlerName", nullptr, &t.handler, true},
                                             {notice + "Details", nullptr, &t.details, false}};
    {
        KPXMSG::IFFM_msg m(core, core.server_name, t.handler, t.details);
        out.push_back({"IFFM", m.reply(), {notice + "Details"}, notice_echoes});
    }
    {
        // OTFC takes an extra empty second argument ahead of the server name; the rest matches
        // IFFM.
        KPXMSG::OTFC_msg m(core, "", core.server_name, t.handler, t.details);
        out.push_back({"OTFC", m.reply(), {notice + "Details"}, notice_echoes});
    }
    {
        KPXMSG::Vehicle_Maintenance_Notification_msg m(
            core, t.handler,
            std::make_shared<In::VehicleMaintenanceNotificationRequest>(1, t.details, t.filter, 1));
        // The vehicle maintenance messages produce their body only through write_body, which is
        // called before reply is read. IFFM and OTFC are read straight after construction.
        m.write_body(core);
        out.push_back({"vehicle maintenance", m.reply(), {notice + "Details"}, notice_echoes});
    }
    {
        KPXMSG::Vehicle_Maintenance_Notification2_msg m(
            core, t.handler,
            std::make_shared<In::VehicleMaintenanceNotification2Request>(1, fields, t.filter, 1));
        m.write_body(core);
        // The second notice carries fields instead of details text, so only the handler echo is
        // checked, and a Target element is required as well.
        out.push_back({"vehicle maintenance 2",
                       m.reply(),
                       {notice + "Target", notice + "Details"},
                       {{notice + "HandlerName", nullptr, &t.handler, true}}});
    }
    const std::string headend = body + "RegisterHeadend/Headend/";
    {
        In::RegistrationRequest registration(1);
        registration.m_handler = t.handler;
        registration.m_filter = t.filter;
        registration.m_dqoFilter = t.details;
        // Two services and two domains are given, so the forwarded registration must carry
        // list-valued content. The KPXAPI version entry holds t.handler, which is echoed back
        // under HeadendVersions/KPXAPI.
        registration.m_service = {t.filter, t.handler};
        registration.m_domain = {6, 7};
        registration.m_schemaVersion = t.filter;
        registration.m_headendVersions = {{"KPXAPI", t.handler}, {t.filter, t.details}};
        PLUV::KPXClientInRegistrationReqHandler forward(core, &registration);
        // handle must run before get_text, since get_text returns the text that handle produced.
        forward.handle(true, 0);
        out.push_back({"registration",
                       forward.get_text(),
                       {headend + "HeadendVersions/KPXAPI"},
                       {{header_handler, nullptr, &t.handler, true},
                        {headend + "Handlers/Handler/HandlerName", nullptr, &t.handler, true},
                        {headend + "Handlers/Handler/InstrumentFilter/PrimaryFilter", nullptr,
                         &t.filter, true},
                        {headend + "HeadendVersions/KPXAPI", nullptr, &t.handler, true}}});
    }
    {
        In::MultiServiceRegistrationRequest registration(1);
        registration.m_handler = t.handler;
        registration.m_schemaVersion = t.filter;
        In::serviceFilter service;
        service.m_service = t.filter;
        service.m_filter = t.details;
        service.m_dqoFilter = t.handler;
        service.m_domain = {6};
        // The same service filter appears twice; echoes read only the first matching element.
        registration.m_serviceFilters = {service, service};
        PLUV::KPXClientInRegistrationReqHandler forward(core, &registration);
        forward.handle(true, 0);
        out.push_back({"multi-service registration",
                       forward.get_text(),
                       {headend + "Services/Service/KLOFilter"},
                       {{headend + "HandlerName", nullptr, &t.handler, true},
                        {headend + "Services/Service/Name", nullptr, &t.filter, true},
                        {headend + "Services/Service/PrimaryFilter", nullptr, &t.details, true}}});
    }
    {
        // The snap's key and handler come with QDT's request, the record
        // and its key from the handler.
        PLUV::SnapSOAPMessage snap(core, nullptr);
        // Running a SnapRequest first gives the snap message its key and handler from QDT's side,
        // before the pushes below are written.
        core.run(snap,
                 "<soap:Envelope><soap:Header><id>5</id></soap:Header><soap:Body>"
                 "<SnapRequest interval=\"1\" handler=\"" +
                     in_request(t.handler) + "\"><PUX>" + in_request(t.pux) +
                     "</PUX><DOMAIN>6</DOMAIN></SnapRequest></soap:Body></soap:Envelope>");
        // A container value that cannot be written ends a push: the snap
        // sends nothing then.
        try {
            // If a write throws, both SnapInit and SnapDelta are left out, but the timeout below
            // is still written and recorded.
            snap.write_snap_init(t.pux, 6, fields);
            out.push_back({"SnapInit",
                           snap.reply(),
                           {body + "RecordReply/AcronymList"},
                           {{body + "RecordReply", "pux", &t.pux, false}}});
            // before holds a LOCAL_FLAG field, an acronym not in every_field's lists. The delta
            // must then contain a LOCAL_FLAG element for it, and the lookup is skipped if the
            // dictionary lacks the acronym.
            Fields before;
            if (auto vanished = field_from_xml("LOCAL_FLAG", "TRUE")) {
                before.push_back(std::move(*vanished));
            }
            // clear_reply empties the reply, so the delta document does not also hold the SnapInit
            // text.
            snap.clear_reply();
            snap.write_changed_fields(t.pux, snap.attribute_text(t.pux, 6), fields, before);
            out.push_back(
                {"SnapDelta", snap.reply(), {body + "RecordReply/AcronymList/LOCAL_FLAG"}, {}});
        } catch (const std::exception&) {
        }
        snap.write_snap_timeout("Exceeded time limit");
        out.push_back({"SnapTimeout", snap.reply(), {body + "SnapTimeout"}, {}});
    }
    return out;
}

std::string check(const Document& d,
                  const std::function<std::optional<std::string>(const Echo&)>& expect) {
    // The strict parser runs first, so text that pugixml would accept leniently still fails when
    // it is not well-formed.
    const std::string strict = xmltest::not_well_formed(d.text);
    if (!strict.empty()) {
        return d.kind + ": not well-formed: " + strict;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(d.text.data(), d.text.size())) {
        return d.kind + ": pugixml cannot read it";
    }
    // Each entry is split on "|" and passes if any alternative path exists. For "a|b" the loop
    // tries "a" (start 0, end 1), then "b" (start 2, end 3), and stops when start reaches 4.
    for (const std::string& alternatives : d.elements) {
        bool found = false;
        std::size_t start = 0;
        while (!found && start <= alternatives.size()) {
            std::size_t end = alternatives.find('|', start);
            end = end == std::string::npos ? alternatives.size() : end;
            found = doc.first_element_by_path(alternatives.substr(start, end - start).c_str());
            start = end + 1;
        }
        if (!found) {
            return d.kind + ": no element " + alternatives;
        }
    }
    // A second parse keeps CDATA, decoded escapes and whitespace-only text nodes, so read_back
    // sees exactly what was written. Its load result is not checked.
    pugi::xml_document exact;
    exact.load_buffer(d.text.data(), d.text.size(),
                      pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata);
    for (const Echo& echo : d.echoes) {
        // expect returning nullopt means the caller does not judge this echo, so it is skipped.
        const std::optional<std::string> wanted = expect(echo);
        if (!wanted) {
            continue;
        }
        const std::optional<std::string> got = read_back(exact, echo);
        // The location is reported as the path, with "@attribute" appended for attribute echoes.
        const std::string where =
            echo.path + (echo.attribute != nullptr ? std::string("@") + echo.attribute : "");
        if (!got) {
            return d.kind + ": nothing at " + where;
        }
        // The read text must equal before, the expected text and after joined, with nothing extra
        // on either side.
        if (*got != echo.before + *wanted + echo.after) {
            return d.kind + ": " + where + " reads \"" + *got + "\", not \"" + echo.before +
                   *wanted + echo.after + "\"";
        }
    }
    // An empty string means the document passed every check.
    return std::string();
}

}  // namespace everydoc
