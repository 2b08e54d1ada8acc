#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ObjectPool.h"
#include "src/KPXClient/RetrievalSOAPMessage.h"

namespace PLUV {

class ExtractOperatorComparator;

// "RecordRequest": reads one record of a handler by key (lookup, retrieve)
// or walks the handler's records (first, next) and answers with a
// "RecordReply" of the record's fields, or with a fault carrying the
// handler's result text ("Failed", "RecordNotFound", "NextInvalid", ...).
//
// With a "Query" in first or next mode the job scans: each record that does
// not match makes it ask the handler for the next one under the same job
// id, and QDT gets one answer: the first match or the handler's failure.
// Runs in LIVE and STANDBY; needs no write access. Client thread only.
class RecordSOAPMessage : public RetrievalSOAPMessage {
public:
    RecordSOAPMessage(ClientCore& client, ServiceHandler* handler);
    ~RecordSOAPMessage() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void parse_body(const pugi::xml_node& body) override;
    bool validate(std::string& reason) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;

    bool is_scanning() const { return m_scanning; }

private:
    static void parse_record_request(RecordSOAPMessage& m, const pugi::xml_node& element);
    static void parse_handler(RecordSOAPMessage& m, const char* value);
    static void parse_underlying(RecordSOAPMessage& m, const char* value);
    static void parse_accessmode(RecordSOAPMessage& m, const char* value);
    static void parse_iterator_id(RecordSOAPMessage& m, const char* value);
    static void parse_not_null(RecordSOAPMessage& m, const char* value);
    static void parse_query(RecordSOAPMessage& m, const pugi::xml_node& element);
    static void parse_query_type(RecordSOAPMessage& m, const char* value);
    static void parse_query_negate(RecordSOAPMessage& m, const char* value);

    // Resets the pending operator (AND) and negate (false), then reads the
    // element's "type" and "negate".
    void read_query_attributes(const pugi::xml_node& element);
    // The children of one "Query" element into the operator node.
    void parse_query_children(const pugi::xml_node& element, ExtractOperatorComparator& node);
    void write_reply_or_fault(const KPXAPI::KPXClientIn::Message& reply,
                              const std::string& handler_name);

    static ObjectPool s_pool;

    bool m_scanning = false;
    std::int32_t m_iterator_id = 0;
    std::int32_t m_pending_operator = 0;
    bool m_pending_negate = false;
    bool m_include_underlying = false;
};

}  // namespace PLUV
