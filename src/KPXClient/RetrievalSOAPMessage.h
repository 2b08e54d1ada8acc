#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/KPXClient/ExtractSOAPMessage.h"

namespace KPXAPI {
namespace KPXClientOut {
class RecordRetrieveRequest;
}
}  // namespace KPXAPI

namespace PLUV {

// What the requests that retrieve one record ("RecordRequest",
// "SnapRequest", "CancelSnapRequest") read alike into their
// RecordRetrieveRequest: the attributes job, hostname, ret_constituents
// (split at commas and blanks), row_start and row_count; the elements PUX
// and SIC (the key: SIC wins when both are given), DOMAIN (its parse faults
// "too short" and "not numeric") and, where the request takes one,
// AcronymList. row_start and row_count are read as C's atoi reads them
// (peers rely on "-1" reaching the handler as 4294967295). Client thread
// only.
class RetrievalSOAPMessage : public ExtractSOAPMessage {
public:
    ~RetrievalSOAPMessage() override;

    // The request as parsed (and as sent by the latest execute).
    const KPXAPI::KPXClientOut::RecordRetrieveRequest& request() const { return *m_request; }
    const std::vector<std::uint16_t>& get_ret_constituents() const { return m_ret_constituents; }

protected:
    RetrievalSOAPMessage(std::string log_name, ClientCore& client, ServiceHandler* handler);

    // The shared attributes and key elements of the request element, and
    // its AcronymList when acronym_list is true.
    void parse_shared(const pugi::xml_node& element, bool acronym_list);
    // Sends the request to the handler, with the constituents when given
    // and the expected state.
    void send_retrieval();

    std::shared_ptr<KPXAPI::KPXClientOut::RecordRetrieveRequest> m_request;
    std::string m_pux_text;
    std::string m_sic_text;
    std::string m_domain_text;
    std::uint16_t m_domain_number = 0;
    std::vector<std::uint16_t> m_ret_constituents;
    bool m_ret_constituents_given = false;
    std::uint32_t m_row_start = 0;
    std::uint32_t m_row_count = 0;

private:
    static void parse_job(RetrievalSOAPMessage& m, const char* value);
    static void parse_hostname(RetrievalSOAPMessage& m, const char* value);
    static void parse_ret_constituents(RetrievalSOAPMessage& m, const char* value);
    static void parse_row_start(RetrievalSOAPMessage& m, const char* value);
    static void parse_row_count(RetrievalSOAPMessage& m, const char* value);
    static void parse_pux(RetrievalSOAPMessage& m, const pugi::xml_node& element);
    static void parse_sic(RetrievalSOAPMessage& m, const pugi::xml_node& element);
    static void parse_domain(RetrievalSOAPMessage& m, const pugi::xml_node& element);
    static void parse_acronym_list(RetrievalSOAPMessage& m, const pugi::xml_node& element);
};

}  // namespace PLUV
