#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace KPXAPI {
namespace KPXClientIn {
class Message;
}
}  // namespace KPXAPI

namespace PLUV {
class KPXClient;
}

namespace KPXMSG {

// The vehicle-maintenance notification requests forwarded to the web
// service, kept per handler (oldest first) so that QDT can have a handler's
// recent ones sent again. Bounded per handler by a count, at every add, and
// by age when purged. A handler's entry stays once made. Process-wide state,
// client thread only (no lock).
class VMN_Cache {
public:
    struct CacheObj {
        explicit CacheObj(std::shared_ptr<KPXAPI::KPXClientIn::Message> message)
            : m_time_stamp(static_cast<std::int64_t>(std::time(nullptr))),
              m_message(std::move(message)) {}
        std::int64_t m_time_stamp;  // seconds since 1970 (UTC)
        std::shared_ptr<KPXAPI::KPXClientIn::Message> m_message;
    };

    static constexpr std::uint64_t kDefaultLimit = 300000;

    // Appends the request to the handler's queue, then drops the oldest
    // entries beyond the limit.
    static void add(const std::string& handler,
                    std::shared_ptr<KPXAPI::KPXClientIn::Message> message);
    // Drops, per handler, the oldest entries beyond the limit, then those
    // older than max_age seconds (age 0 keeps what was made this second).
    static void purge(double max_age);
    // Hands the handler's cached requests back to the client's inbound queue,
    // each with its reply-expected flag cleared; they are posted and cached
    // again when the client dispatches them. Nothing for an unknown handler.
    static void resend(const std::string& handler, PLUV::KPXClient& client);
    // Entries over all handlers.
    static std::uint64_t size();
    // Queue length of one handler; -1 when it has no entry.
    static std::int64_t size(const std::string& handler);

    static void set_message_limit(std::uint64_t limit) { m_message_limit = limit; }
    static std::uint64_t get_message_limit() { return m_message_limit; }
    // Forgets every handler (tests; the process keeps its entries).
    static void clear() { m_cache.clear(); }

private:
    static void trim(std::deque<CacheObj>& queue);

    static std::map<std::string, std::deque<CacheObj>> m_cache;
    static std::uint64_t m_message_limit;
};

}  // namespace KPXMSG
