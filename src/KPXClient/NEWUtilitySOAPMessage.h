#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/ObjectPool.h"
#include "src/KPXClient/GenericSOAPMessage.h"

namespace KPXAPI {
namespace KPXClientOut {
class UtilityRequest;
class CreateModifyRequest;
class DeleteRequest;
class ChangeKeyRequest;
}  // namespace KPXClientOut
}  // namespace KPXAPI

namespace PLUV {

// "UtilityMessage": QDT's record maintenance. One of "CreateModify" (with
// the field values under "AcronymList", converted through the dictionary
// and the field types), "DeleteRecord", "UnDeleteRecord" and "ChangeKey" is
// sent to the named handler and answered with "OperationResult" (what the
// handler did, as attributes) or a fault with the handler's result text.
// When several operation elements are present, the last in that order is
// sent. Delete actions that a handler older than 1.7.0.0 does not know
// become a plain drop. LIVE only; needs write access. Client thread only.
class NEWUtilitySOAPMessage : public GenericSOAPMessage {
public:
    // Unknown acronyms are warned about once each, for this many acronyms;
    // later ones are skipped without a warning.
    static constexpr std::size_t kMaxReportedAcronyms = 1024;

    NEWUtilitySOAPMessage(ClientCore& client, ServiceHandler* handler);
    ~NEWUtilitySOAPMessage() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void parse_body(const pugi::xml_node& body) override;
    bool validate(std::string& reason) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;

    // The field values of a "CreateModify" request's "AcronymList".
    void setCreateModify_AcronymList(const pugi::xml_node& list);

    // The request as parsed (null without an operation element).
    const std::shared_ptr<KPXAPI::KPXClientOut::UtilityRequest>& request() const {
        return m_request;
    }

    // Seconds since 1970 of a local "Y-M-D h:m:s" text; missing time fields
    // count as 0; -1 without year, month and day.
    static std::int64_t parse_timestamp(const char* text);
    // 1 (Sunday) to 7 (Saturday) from the first two letters; 0 otherwise.
    static std::int32_t closing_day(const char* text);

private:
    static void parse_create_modify(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    static void parse_delete(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    static void parse_undelete(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    static void parse_change_key(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    // Attributes and elements every operation has.
    static void parse_job(NEWUtilitySOAPMessage& m, const char* value);
    static void parse_handler(NEWUtilitySOAPMessage& m, const char* value);
    static void parse_hostname(NEWUtilitySOAPMessage& m, const char* value);
    static void parse_source(NEWUtilitySOAPMessage& m, const char* value);
    static void parse_pux(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    static void parse_sic(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    static void parse_domain(NEWUtilitySOAPMessage& m, const pugi::xml_node& element);
    // "DeleteRecord" and "UnDeleteRecord".
    void parse_delete_element(const pugi::xml_node& element, bool undelete);
    // Throws the parse failure when the domain is 0.
    void check_domain(const char* operation);

    KPXAPI::KPXClientOut::CreateModifyRequest* create_modify() const;
    KPXAPI::KPXClientOut::DeleteRequest* delete_request() const;
    KPXAPI::KPXClientOut::ChangeKeyRequest* change_key() const;

    static ObjectPool s_pool;

    std::shared_ptr<KPXAPI::KPXClientOut::UtilityRequest> m_request;
};

}  // namespace PLUV
