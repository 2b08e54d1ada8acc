#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ObjectPool.h"
#include "kpxapi/t_dbe_global_field.h"
#include "src/KPXClient/PuxDomainHandler.h"
#include "src/KPXClient/RetrievalSOAPMessage.h"

namespace PLUV {

class KPXServerSession;

// "SnapRequest": a record retrieval repeated for the host that asked. The
// first result goes to that host's web service ("ws.port") as "/SnapInit"
// (the whole record), every later result that differs from the one before
// as "/SnapDelta" (changed fields, vanished ones as blanks), and the end of
// the snap (time limit "snap_timeout" passed, or the handler failed) as
// "/SnapTimeout". QDT's request itself is answered "<OperationResult/>"
// once the web service accepted the first push, or with a fault when it
// could not be pushed or was not accepted.
//
// A snap is one job that the client core restarts after every reply, after
// the interval the request gives (required, at least 1 s); it holds no
// timer of its own in between. Running snaps are registered by request id
// and by key; a repeated request (same id or same key) replaces the snap it
// repeats, and "CancelSnapRequest" ends one by its key. Only the host the
// snap pushes to may replace or cancel it. The registry never owns a snap;
// a snap's destruction removes the entries that point to it.
//
// Runs in LIVE and STANDBY. Client thread only (the registry has a lock of
// its own all the same).
class SnapSOAPMessage : public RetrievalSOAPMessage {
public:
    enum SnapState { WAITING_FOR_FIRST_REPLY = 1, RUNNING = 2, WAITING_FOR_FIRST_PUSH = 3 };

    SnapSOAPMessage(ClientCore& client, ServiceHandler* handler);
    ~SnapSOAPMessage() override;

    static void* operator new(std::size_t size) { return s_pool.allocate(size); }
    static void operator delete(void* p, std::size_t size) { s_pool.release(p, size); }

    void parse_body(const pugi::xml_node& body) override;
    bool validate(std::string& reason) override;
    void execute() override;
    bool process_reply(bool& close_session, bool& restart,
                       const std::shared_ptr<KPXAPI::KPXClientIn::Message>& reply,
                       const std::string& handler_name) override;
    // A running snap ends by its own time limit, not by the clean-up of
    // outstanding jobs; one whose replies stopped coming is left to that
    // clean-up a minute after its limit and interval.
    bool ends_by_itself() const override;

    // The whole changed-field document of current against previous: every
    // field whose blank flag or value differs, fields only in current, and
    // fields only in previous as blanks. True when one was written.
    bool write_changed_fields(const std::string& pux, const std::string& attributes,
                              const std::vector<KPXAPI::t_dbe_global_field>& current,
                              const std::vector<KPXAPI::t_dbe_global_field>& previous);
    // True when the two values differ, compared by current's data type
    // (padding inside dates and times is not compared).
    static bool value_changed(const KPXAPI::t_dbe_global_field& current,
                              const KPXAPI::t_dbe_global_field& previous);
    // The texts of the pushes, into the reply text (emptied first):
    // "/SnapInit", the record (an empty body without fields), and
    // "/SnapTimeout" with its reason. "/SnapDelta" is write_changed_fields.
    void write_snap_init(const std::string& pux, std::uint16_t domain,
                         const std::vector<KPXAPI::t_dbe_global_field>& fields);
    void write_snap_timeout(const std::string& reason);
    // pux, domain, hostname, handler, row_start and row_count as attributes
    // (texts escaped).
    std::string attribute_text(const std::string& pux, std::uint16_t domain) const;

    bool is_cancel() const { return m_cancel; }
    int snap_state() const { return m_snap_state; }
    PuxDomainHandler key() const;

    // ---- The registry (any thread; each call holds the registry's lock).
    static void add_snap(std::uint32_t request_id, const PuxDomainHandler& key,
                         SnapSOAPMessage* snap);
    static SnapSOAPMessage* find_snap_by_request_id(std::uint32_t request_id);
    static SnapSOAPMessage* find_snap_by_key(const PuxDomainHandler& key);
    // Erases the entries of the snap registered under the id: its id entry
    // and its key entry, each only while it points to that snap.
    static void remove_snap_by_request_id(std::uint32_t request_id);
    // Entries under ids and under keys.
    static std::size_t registered_by_id();
    static std::size_t registered_by_key();

private:
    static void parse_snap_request(SnapSOAPMessage& m, const pugi::xml_node& element);
    static void parse_cancel_request(SnapSOAPMessage& m, const pugi::xml_node& element);
    static void parse_handler(SnapSOAPMessage& m, const char* value);
    static void parse_underlying(SnapSOAPMessage& m, const char* value);
    static void parse_interval(SnapSOAPMessage& m, const char* value);

    void execute_cancel();
    // First run only: the push address, and the end of the snaps this one
    // repeats. False when one of them belongs to another host (the reply
    // is then a fault and this job has ended).
    bool replace_duplicates();
    // True when the reply to QDT is written now; false while the first
    // push waits for its outcome.
    bool process_first_reply(const KPXAPI::KPXClientIn::Message* reply);
    // The first push's outcome has come (through the core's call-back):
    // "<OperationResult/>" and the snap runs, or the fault. True when it
    // runs.
    bool process_first_push_outcome();
    void process_later_reply(bool& restart, const KPXAPI::KPXClientIn::Message* reply);
    // Ends the snap, pushing "/SnapTimeout" with the reason.
    void end_with_timeout(const char* log_text, const char* reason);

    bool send_snap_init(const std::string& pux, std::uint16_t domain);
    bool write_snap_delta();
    bool send_snap_delta();
    // Pushes "/SnapTimeout"; a failure, at once or later, is logged.
    void send_snap_timeout(const std::string& reason);
    // Hands the reply to the service handler and ends this job (deleting it).
    void send_reply_and_end();
    // The session to the push address, connected when needed; null when it
    // cannot be had.
    KPXServerSession* push_session();
    // Posts the reply text; false without a session or when the post fails.
    bool post(KPXServerSession* session, const char* path, const char* action);
    static bool copy_fields(const KPXAPI::KPXClientIn::Message* reply,
                            std::vector<KPXAPI::t_dbe_global_field>& into);

    static ObjectPool s_pool;

    std::vector<KPXAPI::t_dbe_global_field>* m_previous_fields;
    std::vector<KPXAPI::t_dbe_global_field>* m_current_fields;
    std::vector<KPXAPI::t_dbe_global_field> m_fields[2];
    std::string m_push_host;
    std::string m_snap_handler;
    std::uint16_t m_push_port = 0;
    bool m_cancel = false;
    bool m_interval_given = false;
    int m_snap_state = WAITING_FOR_FIRST_REPLY;
    // The first push's outcome: 0 not known yet, 1 accepted, -1 failed.
    int m_first_push_outcome = 0;
    std::uint64_t m_start_ms;
};

}  // namespace PLUV
